#include "link/ui/DialogFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QTextDocument>
#include <QWidget>
#include <QWizard>

#include <algorithm>

namespace {

// The window icon and the minimise, maximise and close buttons.
constexpr int kTitleBarSquares = 4;
// Round the title's line in the bar, and round the bar's row at either end.
constexpr int kTitleBarPadding = 8;

QRect AvailableGeometry(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// What the window's frame adds to its width: known once the window has been shown.
int FrameWidth(const QWidget* window)
{
    return window ? std::max(0, window->frameGeometry().width() - window->width()) : 0;
}

// The width a title bar needs to show `title` whole: the title in the title bar's font
// beside the window icon and the bar's three buttons (minimise, maximise, close). The
// window manager draws the bar in a way this program cannot ask about, so the icon and each
// button are allowed a square as high as the bar's line of text with a padding round it.
int TitleBarWidth(const QString& title)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int square = metrics.height() + kTitleBarPadding;
    return metrics.horizontalAdvance(title) + kTitleBarSquares * square + 2 * kTitleBarPadding;
}

// The longest run of characters that a message box's text keeps as it is where the text
// could not be broken.
constexpr int kLongestUnbrokenRun = 20;

// Whether a line may break after `c`: a blank, and the separators of a path.
bool BreaksAfter(QChar c)
{
    return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('-') || c == QChar(0x200B);
}

// `text` with a zero-width space in every run of more than kLongestUnbrokenRun characters
// where a line may not break, every so many characters: a name of hundreds of characters
// cannot be wrapped otherwise, and would make its box wider than the screen. The text
// reads the same.
QString Breakable(const QString& text)
{
    static const QChar breakHere(0x200B);
    QString broken;
    int run = 0;
    for (const QChar c : text) {
        if (BreaksAfter(c))
            run = 0;
        else if (++run > kLongestUnbrokenRun && !c.isLowSurrogate()) {
            broken += breakHere;
            run = 1;
        }
        broken += c;
    }
    return broken;
}

// Lets the plain texts of `box` break anywhere they have to. (The box decides as it shows
// whether they wrap.)
void MakeTextsBreakable(QMessageBox* box)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;
        const QString broken = Breakable(label->text());
        if (broken != label->text())
            label->setText(broken);
    }
}

// Widens `window` to what its title bar needs, up to its screen's available width.
void WidenForTitle(QWidget* window)
{
    const int frame = FrameWidth(window);
    const int wanted = std::min(TitleBarWidth(window->windowTitle()), AvailableGeometry(window).width()) - frame;
    if (window->width() < wanted)
        window->resize(wanted, window->height());
}

// The application's event filter that fits message boxes and wizards as they show.
class DialogFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Spontaneous events are the window system's: a window restored, or resized by the
        // user, who has the last word on its size and place.
        if (event->spontaneous())
            return false;
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                FitMessageBox(box);
            else if (auto* wizard = qobject_cast<QWizard*>(watched))
                FitWizard(wizard);
        } else if (event->type() == QEvent::Resize) {
            // A box sizes itself, a wizard grows for a page that needs more room: either may
            // then stick out.
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                KeepMessageBoxOnScreen(box);
            else if (auto* wizard = qobject_cast<QWizard*>(watched))
                KeepOnScreen(wizard);
        }
        return false;
    }

private:
    static void FitMessageBox(QMessageBox* box)
    {
        MakeTextsBreakable(box);
        // The box gives itself a fixed size as it shows, after this filter, from what its
        // layout needs (and from a title width of its own that leaves out the title bar's
        // buttons): so the floor goes into its layout. It follows the box from then on.
        if (box->layout() && !box->findChild<WidthFloor*>(QString(), Qt::FindDirectChildrenOnly))
            new WidthFloor(box, box->layout());
    }

    // On a small screen a box may make itself as wide as the screen, its frame left out.
    static void KeepMessageBoxOnScreen(QMessageBox* box)
    {
        if (!box->isVisible())
            return;
        const int room = AvailableGeometry(box).width() - FrameWidth(box);
        QLayout* layout = box->layout();
        if (box->width() > room && room > 0 && layout) {
            // Its text wraps to the narrower width.
            const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(room) : box->height();
            box->setFixedSize(room, std::max(height, box->height()));
        }
        KeepOnScreen(box);
    }

    static void FitWizard(QWizard* wizard)
    {
        // Its minimum size is the wizard's own to keep: it follows the pages. Only the size
        // it shows at is widened.
        WidenForTitle(wizard);
        KeepOnScreen(wizard);
    }
};

} // namespace

void FitDialogsAsTheyShow(QCoreApplication* application)
{
    static const QString name = QStringLiteral("dialogFitter");
    if (!application || application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* fitter = new DialogFitter(application);
    fitter->setObjectName(name);
    application->installEventFilter(fitter);
}

int AvailableContentWidth(const QWidget* window, const QLayout* layout)
{
    const QMargins margins = layout ? layout->contentsMargins() : QMargins();
    return std::max(0, AvailableGeometry(window).width() - FrameWidth(window) - margins.left() - margins.right());
}

void KeepOnScreen(QWidget* window)
{
    if (!window || !window->isVisible())
        return;
    if (window->layout())
        window->layout()->activate();
    const QRect available = AvailableGeometry(window);
    if (available.isEmpty())
        return;
    const int frame = FrameWidth(window);
    if (window->width() + frame > available.width())
        window->resize(available.width() - frame, window->height());
    QRect placed = window->frameGeometry();
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}

WidthFloor::WidthFloor(QWidget* window, QLayout* layout) : QObject(window), window_(window), layout_(layout)
{
    window_->installEventFilter(this);
    Update();
}

void WidthFloor::SetContentWidth(int width)
{
    contentWidth_ = width;
    Update();
}

bool WidthFloor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowTitleChange)
        Update();
    if (watched == window_ && event->type() == QEvent::Show) {
        // Only a window that shows knows its frame, which takes a part of the screen.
        Update();
        KeepOnScreen(window_);
    }
    return QObject::eventFilter(watched, event);
}

void WidthFloor::Update()
{
    if (!layout_) {
        // The spacer went with the layout it was in.
        spacer_ = nullptr;
        layout_ = window_->layout();
        if (!layout_)
            return;
    }
    if (!spacer_) {
        spacer_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A row of its own below the rest of a grid, across all its columns.
        if (auto* grid = qobject_cast<QGridLayout*>(layout_.data()))
            grid->addItem(spacer_, grid->rowCount(), 0, 1, -1);
        else
            layout_->addItem(spacer_);
    }
    const QMargins margins = layout_->contentsMargins();
    const int forTitle = TitleBarWidth(window_->windowTitle()) - FrameWidth(window_) - margins.left() - margins.right();
    // Never wider than the screen has room for.
    const int width = std::min(std::max(forTitle, contentWidth_), AvailableContentWidth(window_, layout_));
    if (width == spacer_->sizeHint().width())
        return;
    spacer_->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout_->invalidate();
}
