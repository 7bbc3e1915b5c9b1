/*
 * Tests the Mosavra Creator dialog's handling of templates and their fixtures, driven through its
 * widgets by object name: the controls' first state, opening modally and saving on close,
 * numbering of new templates and fixtures, refused renames, what selecting and deleting does to
 * the canvas, and how failed saves are reported. Most tests seed the templates file with
 * WriteTemplatesText before Open, act through clicks, drags and slider changes, then check the
 * dialog, the list model's rows and the saved text read back with TemplatesText. Message boxes and
 * modal dialogs are answered by handlers queued on a ModalDialogDriver with Then before the action
 * that raises them.
 */
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/mosavra/CreatorTestSupport.h"

#include "mosavra/MosavraCreator.h"
#include "mosavra/TemplateFile.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <numeric>

using namespace creator_testing;
using MosavraTypes::Fixture;
using MosavraTypes::Template;
using testing_env::ModalDialogDriver;

namespace {

// Gathers column 0 of every row in the given role. DisplayRole shows a template as "name (Br)" or
// "name (Ci)", while EditRole gives the bare name, as the rename test checks. An empty model gives
// an empty list.
QStringList Rows(QAbstractItemModel* model, int role = Qt::DisplayRole)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data(role).toString();
    return rows;
}

// Adds lookups, by object name, for the template list's model and the label that shows the
// selected fixture's address.
class CreatorTemplatesTest : public CreatorTest
{
protected:
    QAbstractItemModel* Model() { return Widget<QListView>("templateView")->model(); }
    QLabel* AddressLabel() { return Widget<QLabel>("addressLabel"); }
};

} // namespace

TEST_F(CreatorTemplatesTest, TheWindowOpensWithItsControlsInTheirFirstState)
{
    Open();
    EXPECT_EQ(Dialog().windowTitle(), "Mosavra Creator");
    EXPECT_TRUE(Dialog().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Canvas()->size(), QSize(320, 320));
    EXPECT_FALSE(Widget<QPushButton>("removeTemplateButton")->isEnabled());
    EXPECT_FALSE(Widget<QPushButton>("addFixtureButton")->isEnabled());
    EXPECT_EQ(Widget<QPushButton>("addFixtureButton")->text(), "Add BREVANT");
    EXPECT_EQ(Widget<QPushButton>("mediaButton")->text(), "Media ...");
    EXPECT_EQ(AddressLabel()->text(), "Selected Mosavra Address: N/A");
    EXPECT_EQ(Widget<QLabel>("mediaNameLabel")->text(), "No Media Loaded");
    EXPECT_EQ(Widget<QLabel>("frameLabel")->text(), "Frame (0/0):");
    EXPECT_EQ(Widget<QLabel>("timeLabel")->text(), "Time: 0.00s/0.00s - Frame Delay: 0.00s");
    EXPECT_EQ(Widget<QPushButton>("createButton")->text(), "Create Mosavra...");
    EXPECT_FALSE(Widget<QPushButton>("createButton")->isEnabled());
    // Expected check box states before any template is chosen; only the two grid boxes can be used
    // at this point.
    const struct
    {
        const char* name;
        bool checked;
        bool enabled;
    } boxes[] = {{"showMediaBox", true, false},  {"showSamplesBox", true, false}, {"showMaskBox", false, false},
                 {"showNumbersBox", true, false}, {"showGridBox", false, true},   {"snapToGridBox", false, true},
                 {"lockBox", false, false}};
    for (const auto& b : boxes) {
        EXPECT_EQ(Widget<QCheckBox>(b.name)->isChecked(), b.checked) << b.name;
        EXPECT_EQ(Widget<QCheckBox>(b.name)->isEnabled(), b.enabled) << b.name;
    }
    // Expected slider ranges and values before any template is chosen; every slider starts
    // disabled, and the sample size slider's range is the single value 10.
    const struct
    {
        const char* name;
        int minimum, maximum, value;
    } sliders[] = {{"sampleSizeSlider", 10, 10, 10},  {"sampleZoomSlider", 1, 256, 32},
                   {"contrastSlider", 0, 255, 128},   {"brightnessSlider", 0, 255, 128},
                   {"luminanceWeightSlider", 0, 255, 0}, {"distanceWeightSlider", 0, 255, 0},
                   {"luminanceCutoffSlider", 0, 255, 0}, {"frameSlider", 0, 0, 0}};
    for (const auto& s : sliders) {
        const QSlider* slider = Widget<QSlider>(s.name);
        EXPECT_EQ(slider->minimum(), s.minimum) << s.name;
        EXPECT_EQ(slider->maximum(), s.maximum) << s.name;
        EXPECT_EQ(slider->value(), s.value) << s.name;
        EXPECT_FALSE(slider->isEnabled()) << s.name;
    }
    EXPECT_TRUE(Widget<QSlider>("sampleSizeSlider")->invertedAppearance());
    // The opened window must fit the screen, with at least 80 pixels of height left over.
    const QRect screen = Dialog().screen()->geometry();
    EXPECT_LE(Dialog().width(), screen.width());
    EXPECT_LE(Dialog().height(), screen.height() - 80);
}

TEST_F(CreatorTemplatesTest, TheCreatorOpensModallyAndSavesTheTemplatesWhenClosed)
{
    // The dialog runs modally and OpenMosavraCreator returns only once it closes, so the handler
    // is queued first and does its work while the dialog is showing.
    QWidget parent;
    ModalDialogDriver driver;
    driver.Then<MosavraDialog>([](MosavraDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Mosavra Creator");
        EXPECT_TRUE(d->isModal());
        d->findChild<QPushButton*>("addBrevantTemplateButton")->click();
        // The name changes in memory only, so it can reach the file only through the save made on
        // closing.
        d->CurrentTemplate()->name = QStringLiteral("Renamed in memory");
        d->findChild<QPushButton*>("closeButton")->click();
    });
    OpenMosavraCreator(&parent);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(TemplatesText().contains(R"(name="Renamed in memory")"));
}

TEST_F(CreatorTemplatesTest, NewTemplatesTakeTheFirstFreeNumberAndCopyOnlyFromTheirOwnFamily)
{
    // Numbers 1 and 3 are taken, so the first new template gets 2; the later ones get 4, 5 and 6,
    // each the least free number at the time.
    WriteTemplatesText(R"(<templates><template name="New Template 1"/><template name="New Template 3"/></templates>)");
    Open();
    // Fatal mode stops the test at the first inconsistency the tester finds in the model's rows or
    // signals.
    QAbstractItemModelTester tester(Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(Rows(Model()), (QStringList{"New Template 1 (Br)", "New Template 3 (Br)"}));

    // Nothing current: no question.
    ClickButton("addBrevantTemplateButton");
    Template* second = Dialog().CurrentTemplate();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "New Template 2");
    EXPECT_EQ(Rows(Model()).last(), "New Template 2 (Br)");
    EXPECT_TRUE(TemplatesText().contains(R"(name="New Template 2")")) << "a new template is saved at once";
    EXPECT_TRUE(Widget<QPushButton>("removeTemplateButton")->isEnabled());

    ClickButton("addFixtureButton");
    ClickButton("addFixtureButton");
    Widget<QSlider>("sampleZoomSlider")->setValue(40);
    Widget<QCheckBox>("lockBox")->setChecked(true);
    // These are set on the Template directly so the copy checks below can tell a copied sample
    // from an uncopied media rectangle.
    second->scale = QRectF(0.1, 0.1, 0.2, 0.2);
    second->sample = 20;

    // Another family: no question either, and nothing is copied.
    {
        // Any box at all fails the test; answering No still closes it, so the click can return.
        ModalDialogDriver driver;
        driver.Then<QMessageBox>([](QMessageBox* box) {
            ADD_FAILURE() << "asked: " << box->text().toStdString();
            box->button(QMessageBox::No)->click();
        });
        ClickButton("addCindralTemplateButton");
    }
    Template* cindral = Dialog().CurrentTemplate();
    EXPECT_EQ(cindral->name, "New Template 4");
    EXPECT_EQ(cindral->fixtureType, MosavraTypes::kCindral);
    EXPECT_TRUE(cindral->fixtures.empty());
    EXPECT_EQ(Rows(Model()).last(), "New Template 4 (Ci)");
    EXPECT_EQ(Widget<QPushButton>("addFixtureButton")->text(), "Add Cindral");

    // The list shows templates 1, 3, 2 in that order, so row 2 is the Brevant template with the
    // two fixtures.
    SelectTemplateRow(2);
    ASSERT_EQ(Dialog().CurrentTemplate(), second);
    // Each pass selects row 2 again, because adding makes the new template current. Yes copies and
    // takes number 5, No copies nothing and takes 6.
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        ModalDialogDriver copy;
        copy.Then<QMessageBox>([answer](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "Copy");
            EXPECT_EQ(box->text(), "Do you want to copy the current template into the new one you are creating?");
            box->button(answer)->click();
        });
        SelectTemplateRow(2);
        ClickButton("addBrevantTemplateButton");
        EXPECT_TRUE(copy.Done());
        const Template* made = Dialog().CurrentTemplate();
        ASSERT_NE(made, second);
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(made->name, "New Template 5");
            EXPECT_EQ(made->zoom, 40);
            EXPECT_EQ(made->sample, second->sample);
            ASSERT_EQ(made->fixtures.size(), 2u);
            EXPECT_EQ(made->fixtures[1]->num, 2);
            // The copied fixtures carry the scale for zoom 40, 40/256 = 0.15625 per side, although
            // both were added before the slider moved from 32.
            EXPECT_EQ(made->fixtures[1]->scale, QSizeF(40 / 256.0, 40 / 256.0));
            EXPECT_FALSE(made->fixtures[0]->selected || made->fixtures[1]->selected) << "copies start unselected";
            EXPECT_NE(made->fixtures[0].get(), second->fixtures[0].get());
        } else {
            EXPECT_EQ(made->name, "New Template 6");
            EXPECT_TRUE(made->fixtures.empty());
            EXPECT_EQ(made->zoom, 32);
        }
        // Checked after either answer: the new template has the media rectangle that covers the
        // middle half, not the 0.1/0.2 one set above.
        EXPECT_EQ(made->scale, QRectF(0.25, 0.25, 0.5, 0.5)) << "the media rectangle is not copied";
        EXPECT_FALSE(made->locked) << "nor the lock";
    }
}

TEST_F(CreatorTemplatesTest, ARenameToANameInUseIsRefused)
{
    // fixtureType="1" makes Wall a Cindral template, shown as "(Ci)".
    WriteTemplatesText(R"(<templates><template name="Stage"/><template name="Wall" fixtureType="1"/></templates>)");
    Open();
    QAbstractItemModelTester tester(Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex wall = Model()->index(1, 0);
    EXPECT_EQ(wall.data(Qt::EditRole).toString(), "Wall");
    EXPECT_TRUE(Model()->flags(wall) & Qt::ItemIsEditable);
    // Renaming to another template's name, to the template's own name, or to an empty name is
    // refused.
    EXPECT_FALSE(Model()->setData(wall, "Stage")) << "another template's name";
    EXPECT_FALSE(Model()->setData(wall, "Wall")) << "its own";
    EXPECT_FALSE(Model()->setData(wall, "")) << "no name";
    EXPECT_TRUE(Model()->setData(wall, "Dusk"));
    EXPECT_EQ(Rows(Model()), (QStringList{"Stage (Br)", "Dusk (Ci)"}));
    EXPECT_EQ(Dialog().Templates()[1]->name, "Dusk");
    EXPECT_EQ(Rows(Model(), Qt::EditRole), (QStringList{"Stage", "Dusk"}));
}

TEST_F(CreatorTemplatesTest, ASelectedTemplateIsOnTheCanvasAtOnceAndADeletedOneLeavesIt)
{
    // The canvas is 320 pixels square, so A's fixture sits at 0.5 × 320 = 160 and B's at 0.25 ×
    // 320 = 80, each 0.125 × 320 = 40 pixels wide.
    WriteTemplatesText(R"(<templates>
        <template name="A"><fixture pos="0.5 0.5" scale="0.125 0.125" num="4"/></template>
        <template name="B" fixtureType="1"><fixture pos="0.25 0.25" scale="0.125 0.125" num="9"/></template>
      </templates>)");
    Open();
    SelectTemplateRow(0);
    Template* a = Dialog().CurrentTemplate();
    ASSERT_EQ(a->name, "A");
    EXPECT_EQ(Canvas()->GetTemplate(), a);
    EXPECT_EQ(Widget<QLabel>("familyLabel")->text(), "BREVANT Mosavra");
    // A press at the centre of A's fixture selects it straight away, with no other step between.
    Click(Canvas(), {160, 160});
    EXPECT_EQ(Dialog().CurrentFixture(), a->fixtures[0].get()) << "clickable at once";
    EXPECT_EQ(AddressLabel()->text(), "Selected Mosavra Address: 4");

    SelectTemplateRow(1);
    Template* b = Dialog().CurrentTemplate();
    EXPECT_EQ(Canvas()->GetTemplate(), b);
    EXPECT_EQ(Canvas()->CurrentFixture(), nullptr) << "no fixture of another template stays current";
    EXPECT_EQ(Dialog().CurrentFixture(), nullptr);
    EXPECT_FALSE(a->fixtures[0]->selected) << "nor selected";
    EXPECT_EQ(Widget<QLabel>("familyLabel")->text(), "Cindral Mosavra");
    EXPECT_EQ(AddressLabel()->text(), "Selected Mosavra Address: N/A");
    Click(Canvas(), {80, 80});
    EXPECT_EQ(Dialog().CurrentFixture(), b->fixtures[0].get());

    // Removing the current template must clear both the dialog's and the canvas's template and
    // fixture, and save the shorter list.
    ClickButton("removeTemplateButton");
    EXPECT_EQ(Dialog().CurrentTemplate(), nullptr);
    EXPECT_EQ(Canvas()->GetTemplate(), nullptr);
    EXPECT_EQ(Canvas()->CurrentFixture(), nullptr);
    EXPECT_EQ(Rows(Model()), QStringList{"A (Br)"});
    EXPECT_FALSE(TemplatesText().contains(R"(name="B")")) << "the deletion is saved";
    EXPECT_FALSE(Widget<QPushButton>("addFixtureButton")->isEnabled());
    EXPECT_FALSE(Widget<QCheckBox>("lockBox")->isEnabled());
    EXPECT_EQ(Widget<QLabel>("familyLabel")->text(), "");
    // Presses and paints find no template, not a destroyed one.
    Click(Canvas(), {80, 80});
    EXPECT_FALSE(Canvas()->grab().isNull());

    // The list's own menu deletes the row it was opened on.
    PopupMenuDriver menus;
    menus.Choose("Delete");
    auto* view = Widget<QListView>("templateView");
    const QPoint row = view->visualRect(Model()->index(0, 0)).center();
    // A mouse context-menu event at the centre of row 0, with the global position mapped from the
    // viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, row, view->viewport()->mapToGlobal(row));
    QApplication::sendEvent(view->viewport(), &event);
    ASSERT_EQ(menus.Seen().size(), 1u);
    EXPECT_EQ(menus.Seen()[0], (QStringList{"Rename", "Delete"}));
    EXPECT_TRUE(Dialog().Templates().empty());
    // An empty template list is saved as an empty templates element.
    EXPECT_TRUE(TemplatesText().contains("<templates/>"));
}

TEST_F(CreatorTemplatesTest, ANewFixtureTakesTheNextNumberAtTheCentre)
{
    // The highest number in use is 7, so the new fixture gets 8 even though 3 to 6 are free.
    WriteTemplatesText(R"(<templates><template name="A">
        <fixture pos="0.1 0.1" scale="0.125 0.125" num="1"/><fixture pos="0.2 0.2" scale="0.125 0.125" num="2"/>
        <fixture pos="0.3 0.3" scale="0.125 0.125" num="7"/></template></templates>)");
    Open();
    SelectTemplateRow(0);
    // Zoom 32 gives a fixture scale of 32/256 = 0.125, so at the canvas centre 160 the fixture
    // spans 160 ± 20, which is 140 to 180.
    Widget<QSlider>("sampleZoomSlider")->setValue(32);
    ClickButton("addFixtureButton");
    const Template* t = Dialog().CurrentTemplate();
    ASSERT_EQ(t->fixtures.size(), 4u);
    const Fixture& added = *t->fixtures.back();
    EXPECT_EQ(added.num, 8);
    EXPECT_EQ(added.pos, QPointF(0.5, 0.5));
    EXPECT_EQ(added.scale, QSizeF(0.125, 0.125));
    EXPECT_EQ(added.type, MosavraTypes::kBrevant);
    EXPECT_EQ(Canvas()->FixtureRect(added), (CanvasGeometry::EdgeRect{140, 140, 180, 180}));
    EXPECT_EQ(Dialog().Selection(), std::vector<Fixture*>{t->fixtures.back().get()}) << "selected alone";
    EXPECT_EQ(AddressLabel()->text(), "Selected Mosavra Address: 8");
    EXPECT_TRUE(TemplatesText().contains(R"(num="8")")) << "saved at once";
}

TEST(CreatorTemplateNumbers, ANewFixtureTakesTheNumberAfterTheHighestOrElseTheLeastFreeOne)
{
    // Builds a Template holding fixtures with the given numbers and returns the number it offers
    // next.
    const auto numbered = [](std::vector<int> numbers) {
        Template t;
        for (int number : numbers) {
            t.fixtures.push_back(std::make_unique<Fixture>());
            t.fixtures.back()->num = number;
        }
        return t.NextFixtureNumber();
    };
    // Numbers 1 to 512; erasing at index 299 takes out 300 alone.
    std::vector<int> all(512);
    std::iota(all.begin(), all.end(), 1);
    std::vector<int> allBut300 = all;
    allBut300.erase(allBut300.begin() + 299);

    struct Case
    {
        const char* what;
        std::vector<int> numbers;
        int next;
    };
    // The next number is the highest plus one while that stays within 512, else the least free
    // number from 1, else 0. With {700, 1}, 701 is out of range, so the least free, 2, is used.
    const Case cases[] = {
        {"empty", {}, 1},
        {"after the highest", {1, 2, 7}, 8},
        {"up to the last", {1, 511}, 512},
        {"past the last: the least free", {1, 2, 512}, 3},
        {"past the last, the low ones free", {512}, 1},
        {"a number above the range read from a file", {700, 1}, 2},
        {"one left in the middle", allBut300, 300},
        {"none left", all, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbered(c.numbers), c.next) << c.what;
}

TEST_F(CreatorTemplatesTest, AddingToATemplateWhoseNumbersAreAllTakenIsRefusedWithAMessage)
{
    QString fixtures;
    for (int number = 1; number <= Template::kMaxFixtureNumber; ++number)
        fixtures += QStringLiteral(R"(<fixture pos="0.5 0.5" scale="0.125 0.125" num="%1"/>)").arg(number);
    WriteTemplatesText(QStringLiteral(R"(<templates><template name="A">%1</template></templates>)").arg(fixtures).toUtf8());
    Open();
    SelectTemplateRow(0);
    // Kept so the test can show that the refused add writes nothing.
    const QByteArray before = TemplatesText();
    ASSERT_EQ(Dialog().CurrentTemplate()->fixtures.size(), 512u);
    ASSERT_EQ(Dialog().CurrentTemplate()->NextFixtureNumber(), 0);
    QStringList messages;
    {
        ModalDialogDriver driver;
        driver.Then<QMessageBox>([&messages](QMessageBox* box) {
            messages << box->windowTitle() + ": " + box->text();
            box->accept();
        });
        ClickButton("addFixtureButton");
    }
    EXPECT_EQ(messages, QStringList{"Add BREVANT: Every Mosavra address from 1 to 512 is in use in this template."});
    EXPECT_EQ(Dialog().CurrentTemplate()->fixtures.size(), 512u);
    EXPECT_EQ(TemplatesText(), before) << "nothing saved";
}

// Two handlers are queued but only one box may appear, although several saves fail while the size
// limit holds.
TEST_F(CreatorTemplatesTest, AFailedSaveIsReportedOncePerWindowAndKeepsTheOldFile)
{
    WriteTemplatesText(R"(<templates><template name="A"/></templates>)");
    Open();
    SelectTemplateRow(0);
    const QByteArray before = TemplatesText();
    int boxes = 0;
    {
        ModalDialogDriver driver;
        for (int i = 0; i < 2; ++i) {
            driver.Then<QMessageBox>([&boxes](QMessageBox* box) {
                ++boxes;
                EXPECT_EQ(box->windowTitle(), "Error");
                EXPECT_EQ(box->text(), "The templates could not be saved.");
                box->accept();
            });
        }
        // While the limit is in scope, writes to the templates file fail; at 16 bytes even the
        // one-template file cannot be written, so the old file stays.
        testing_env::ScopedFileSizeLimit limit(16);
        ClickButton("addFixtureButton");
        // Each step of the drag saves and fails again without a second box.
        Drag(Canvas(), {160, 160}, {200, 200}); // a save at every step
        ClickButton("addFixtureButton");
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(TemplatesText(), before);
    // The two fixtures added while saving failed are still in memory, so this third one gets
    // number 3 and the save now writes it.
    ClickButton("addFixtureButton");
    EXPECT_TRUE(TemplatesText().contains(R"(num="3")")) << "saves work again once the disk has room";
}

TEST_F(CreatorTemplatesTest, ClosingSavesWhatWasChangedSinceTheLastSave)
{
    Open();
    AddTemplate(MosavraTypes::kBrevant);
    ClickButton("addFixtureButton");
    // A change made in memory without a save; it reaches the file only through the save made on
    // closing.
    Dialog().CurrentTemplate()->fixtures[0]->num = 42; // as a renumber does, without a save
    EXPECT_FALSE(TemplatesText().contains(R"(num="42")"));
    ClickButton("closeButton");
    EXPECT_TRUE(TemplatesText().contains(R"(num="42")"));
}
