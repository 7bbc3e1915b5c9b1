// The fleet commands' wizards and the About box on fixture objects made by the test, each
// wizard run with exec() and driven as a user drives it.
#include "app/wizards/AboutDialog.h"
#include "app/wizards/CloneWizard.h"
#include "app/wizards/FleetWizards.h"
#include "app/wizards/LiveDevices.h"
#include "app/wizards/UpgradeWizard.h"
#include "content/policies/NamedPolicies.h"
#include "firmware/TarvoDevice.h"
#include "fixtures/QelRDM.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/stock/StockContentRoot.h"
#include "link/ui/Preferences.h"
#include "tests/app/WizardTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/common/UiStepDriver.h"
#include "tests/content/MemoryFolders.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/link/TitleBar.h"
#include "tools/firmware_packages/FirmwarePackages.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>

using namespace wizard_test;
using testing_env::UiStepDriver;

namespace {

// Checks the fleet content wizards, the clone and upgrade wizards and the About box by opening
// each one modally with exec() while a UiStepDriver runs queued steps against the dialogs that
// open, clicking buttons and reading pages as a user would. WizardTest builds a fixed list of
// devices in SetUp. It points the "StockContent" and "Firmware" QDir search paths at a build
// folder and a temporary folder, and restores the saved paths in TearDown. A refusal box that
// opens while a wizard step is still clicking is handled by a QMessageBox step queued after that
// wizard step. Badge, Rows and ExpectColumnsWhole read a QTreeWidget's cells and check that every
// column fits.
constexpr quint64 k101 = 0x7FF0'0000'0101ull;

// BREVANT 101 at 17 (Mosavra 7), BREVANT 102 at 0 (Mosavra 12), Cindral 201 at 5, a lamp,
// and two stand-ins with a stock group only, of the models "brevant" and "Other".
class WizardTest : public WidgetRigTest
{
protected:
    // The current search paths are saved here, before SetUp replaces them, so that TearDown can
    // put back what the test run had. stockGroup_ is a single folder that both StandInFixture
    // devices share.
    WizardTest()
        : stockGroup_(StandardStockContentPolicy::Instance(), "Stock Content"),
          savedStock_(QDir::searchPaths(QStringLiteral("StockContent"))),
          savedFirmware_(QDir::searchPaths(QStringLiteral("Firmware")))
    {
    }

    void SetUp() override
    {
        // The base rig is set up first and BootEmpty runs before anything else. Preferences go to
        // the temporary root, so a path the wizards remember (read back in the upgrade file test)
        // stays out of the real preferences.
        WidgetRigTest::SetUp();
        BootEmpty();
        Preferences::SetFolder(testing_env::TemporaryRoot());
        // Both search paths are set before the content roots are built and before any test writes
        // a package into firmware_.
        QDir::setSearchPaths(QStringLiteral("StockContent"), {QStringLiteral(VELMORA_STOCK_CONTENT_DIR)});
        QDir::setSearchPaths(QStringLiteral("Firmware"), {firmware_.path()});
        stock_ = std::make_unique<StockContentRoot>();
        mosavra_ = std::make_unique<MosavraContentLibraryRoot>(mosavraFolder_.path());
        // The arguments are ID, DMX start address and Mosavra address. These three come first in
        // devices_, so At(0), At(1) and At(2) are 101, 102 and 201.
        AddFamily<BrevantRDM>(0x101, 17, 7);
        AddFamily<BrevantRDM>(0x102, 0, 12);
        AddFamily<CindralRDM>(0x201, 5, 3);
        // The lamp has model id 0. The tests expect it among the upgradable devices but never
        // among the content wizards' models.
        auto lamp = std::make_unique<TarvoDevice>();
        lamp->SetUniqueId(0x00C0FFEE, 0);
        lamp->SetDeviceModelId(0);
        lamp_ = lamp.get();
        devices_.push_back(std::move(lamp));
        // The tests expect the lowercase "brevant" model in the stock and Mosavra model lists, and
        // "Other" in none of them.
        devices_.push_back(std::make_unique<StandInFixture>("brevant", 0x401, &stockGroup_));
        devices_.push_back(std::make_unique<StandInFixture>("Other", 0x402, &stockGroup_));
    }
    void TearDown() override
    {
        // The devices are destroyed first, then the content roots, in reverse of how SetUp made
        // them. The search paths are restored before the rig quits.
        devices_.clear();
        mosavra_.reset();
        stock_.reset();
        QDir::setSearchPaths(QStringLiteral("StockContent"), savedStock_);
        QDir::setSearchPaths(QStringLiteral("Firmware"), savedFirmware_);
        Quit();
        WidgetRigTest::TearDown();
    }

    // Each family fixture gets the high part 0x7FF0 in its unique ID. For example, ID 0x102 reads
    // back as 0x7FF0'0000'0102 and shows as "0x7ff000000102" in the upgrade list.
    template <class FamilyFixture>
    void AddFamily(quint32 id, quint16 address, quint16 mosavra)
    {
        auto fixture = std::make_unique<FamilyFixture>();
        fixture->SetUniqueId(id, 0x7FF0);
        fixture->SetDmxStartAddress(address);
        fixture->SetMosavraAddress(mosavra);
        devices_.push_back(std::move(fixture));
    }
    // Returns non-owning pointers in devices_ order. A wizard built from this list keeps pointers
    // into devices_, so erasing an element destroys a device the wizard may still list.
    QList<Device*> Devices() const
    {
        QList<Device*> list;
        for (const auto& device : devices_)
            list << device.get();
        return list;
    }
    // index must be below devices_.size(), since operator[] does no check. After an erase the
    // indices shift, so At(0) no longer means 101.
    Device* At(int index) const { return devices_[index].get(); }

    // The family's firmware package with the FPGA version `fpga`, written to `dir`.
    static QString WritePackage(int family, const QString& dir, int fpga)
    {
        using namespace firmware_packages;
        // The two-argument arg() fills %1 and %2 with the shared motion and graphics versions, and
        // the second arg() then fills %3. The FPGA version is therefore the only field that
        // differs between two packages of one family.
        const QByteArray config = QStringLiteral(R"(<firmware><motion version="%1"/><graphics version="%2"/>)"
                                                 R"(<fpga version="%3"/></firmware>)")
                                      .arg(QLatin1String(kMotionVersion), QLatin1String(kGraphicsVersion))
                                      .arg(fpga)
                                      .toUtf8();
        // The file name comes from the family alone. A package written into firmware_ lands on the
        // "Firmware" search path, while one written elsewhere is found only by browsing.
        const QString path = QDir(dir).filePath(PackageFileName(family));
        QString error;
        // EXPECT_TRUE and not ASSERT_TRUE, because gtest's fatal assertions cannot be used in a
        // function that returns a value. On failure the writer's error is printed and the path is
        // still returned.
        EXPECT_TRUE(WriteArchive(path,
                                 {{MotionMember(family), MotionImage(family)},
                                  {GraphicsMember(family), GraphicsImage(family)},
                                  {FpgaMember(family), FpgaImage(family)},
                                  {ConfigMember(family), config}},
                                 &error))
            << error.toStdString();
        return path;
    }

    // The stock group that both StandInFixture devices are built on.
    MemoryFolder stockGroup_;
    // Its path is the only entry on the "Firmware" search path during a test.
    QTemporaryDir firmware_;
    QTemporaryDir mosavraFolder_;
    std::unique_ptr<StockContentRoot> stock_;
    std::unique_ptr<MosavraContentLibraryRoot> mosavra_;
    std::vector<std::unique_ptr<Device>> devices_;
    Device* lamp_ = nullptr;
    // The search paths as they were before SetUp, put back in TearDown.
    QStringList savedStock_;
    QStringList savedFirmware_;
};

// One badge cell: text, light and dark colour, text colour.
QStringList Badge(const QTreeWidgetItem* row, int column)
{
    // Reads a colour role of the cell as #AARRGGBB text. Qt::UserRole holds the badge's light
    // colour, Qt::UserRole + 1 its dark colour, and the foreground role its text colour.
    const auto name = [&](int role) { return row->data(column, role).value<QColor>().name(QColor::HexArgb); };
    return {row->text(column), name(Qt::UserRole), name(Qt::UserRole + 1), name(Qt::ForegroundRole)};
}

// The DMX address badge of device 101 at address 17, as the content, clone and upgrade lists show
// it.
const QStringList kGreyBadge17{"17", "#ff606060", "#ff000000", "#ffffffff"};

// Every row below `parent`, depth first.
QList<QTreeWidgetItem*> Rows(QTreeWidgetItem* parent)
{
    // Pre-order: each child is followed at once by all of its descendants, before its next
    // sibling.
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < parent->childCount(); ++i)
        rows << parent->child(i) << Rows(parent->child(i));
    return rows;
}

// Each column of `list` shows its header and its cells whole, side by side without
// scrolling sideways: a header by its label's advance and the header's margins, a badge by
// its digits' advance and its rounded ends (as high as its cell less a pixel above and
// below), any other cell by what its delegate asks.
void ExpectColumnsWhole(QTreeWidget* list)
{
    QHeaderView* header = list->header();
    // The header's margin is taken from the list's own style, so the check follows the style and
    // font in use.
    const int margin = list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < list->columnCount(); ++column) {
        const QString label = list->headerItem()->text(column);
        SCOPED_TRACE(label.toStdString());
        const int width = header->sectionSize(column);
        // A header section must hold its label's width plus the margin on both sides.
        EXPECT_GE(width, header->fontMetrics().horizontalAdvance(label) + 2 * margin) << "the header";
        bool badges = false;
        for (QTreeWidgetItem* row : Rows(list->invisibleRootItem())) {
            // A cell counts as a badge only when UserRole holds a colour and the cell has text.
            // Other cells fall through to the delegate check below.
            if (!row->data(column, Qt::UserRole).canConvert<QColor>() || row->text(column).isEmpty())
                continue;
            badges = true;
            const QRect cell = list->visualRect(list->indexFromItem(row, column));
            // For example, with a 20-pixel-high cell and a text advance of 14, the badge needs 14
            // + 18 - 6 + 2 = 28 pixels.
            const int badge = list->fontMetrics().horizontalAdvance(row->text(column)) + (cell.height() - 2) - 6 + 2;
            EXPECT_GE(cell.width(), badge) << "the badge " << row->text(column).toStdString();
        }
        if (!badges) {
            // The cast reaches QAbstractItemView's public sizeHintForColumn, which dispatches to
            // QTreeView's protected override. This check applies only to columns with no badges.
            EXPECT_GE(width, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column)) << "the cells";
        }
    }
    // The sections together must fit the viewport, so no column is hidden behind a horizontal
    // scroll.
    EXPECT_LE(header->length(), list->viewport()->width()) << "no scrolling sideways";
}

} // namespace

TEST_F(WizardTest, TheStockWizardOffersModelsWithAPackageAndRefusesToFinishWithoutAFixture)
{
    StockContentWizard wizard(nullptr, Devices(), stock_.get());
    EXPECT_EQ(wizard.windowTitle(), "Stock Content Wizard");
    // "Other" and the lamp are missing from the model list. The lowercase "brevant" is kept as a
    // model of its own, apart from "BREVANT".
    EXPECT_EQ(wizard.Models(), (QStringList{"BREVANT", "Cindral", "brevant"}));
    EXPECT_EQ(wizard.SelectedModel(), "BREVANT");

    QStringList refusal;
    UiStepDriver ui;
    ui.Modal<StockContentWizard>([&](StockContentWizard* w) {
        EXPECT_EQ(w->currentPage()->title(), "Select Device Model");
        EXPECT_EQ(w->currentPage()->subTitle(), "This wizard will update the stock content on the selected devices.");
        EXPECT_EQ(ComboItems(ComboOf(w)), (QStringList{"BREVANT", "Cindral", "brevant"}));
        EXPECT_EQ(ComboOf(w)->currentText(), "BREVANT");
        Click(w, QWizard::NextButton);

        EXPECT_EQ(w->currentPage()->title(), "Select Devices");
        EXPECT_EQ(w->currentPage()->subTitle(),
                  "Select the devices to update.  User content on the selected devices will NOT be affected.");
        QTreeWidget* list = ListOf(w);
        EXPECT_EQ(Headers(list), (QStringList{"Description", "Address"}));
        EXPECT_EQ(list->headerItem()->data(1, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(Texts(list->topLevelItem(0)), (QStringList{"BREVANT", "17"}));
        EXPECT_EQ(Texts(list->topLevelItem(1)), (QStringList{"BREVANT", "0"}));
        EXPECT_EQ(Badge(list->topLevelItem(0), 1), kGreyBadge17);
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
        EXPECT_FALSE(list->topLevelItem(0)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
        EXPECT_TRUE(LabelTexts(w).contains("BREVANT"));

        // The refusal box opens inside this click and is answered by the QMessageBox step queued
        // below. The wizard stays on page 1.
        Click(w, QWizard::FinishButton);  // the refusal, then still here
        EXPECT_EQ(w->currentId(), 1);
        // The page's first push button is "Select All", which ticks both rows so that the second
        // Finish is accepted.
        w->currentPage()->findChild<QPushButton*>()->click();  // "Select All"
        Click(w, QWizard::FinishButton);
    });
    ui.Modal<QMessageBox>([&](QMessageBox* box) {
        refusal << box->windowTitle() << box->text() << QString::number(box->icon());
        box->accept();
    });
    ASSERT_EQ(wizard.exec(), QDialog::Accepted);
    EXPECT_TRUE(ui.Done());
    // The refusal has an empty window title and the Critical icon. QMessageBox::Icon is compared
    // as a number because the step records strings only.
    EXPECT_EQ(refusal, (QStringList{"", "No devices selected.  Select one or more devices to update before continuing.",
                                    QString::number(QMessageBox::Critical)}));
    EXPECT_EQ(wizard.SelectedModel(), "BREVANT");
    EXPECT_EQ(wizard.SelectedDevices(), (QList<Device*>{At(0), At(1)}));
}

TEST_F(WizardTest, TheMosavraAndDeleteAllWizardsDifferOnlyInTheirTable)
{
    // A stand-in of a family's model text counts for its model, yet gets no row.
    StandInFixture stray("BREVANT", 0x403, &stockGroup_, &stockGroup_);
    QList<Device*> devices = Devices();
    devices << &stray;
    struct Case
    {
        // Builds a fresh wizard for each case, over the same device list with the stray added.
        std::function<std::unique_ptr<FleetWizard>()> make;
        QString title;
        QStringList headers;
        QList<int> headerAlignment;
        QStringList models;
        // 101, 102 and the stray.
        int brevants;  // counted
        QString subTitle;
    };
    const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
    const int right = int(Qt::AlignRight);
    // The Mosavra tables order their columns differently: a Mosavra address then "DMX Address" for
    // the update, a Mosavra address then "Address" for the delete.
    const QList<Case> cases = {
        {[&] { return std::make_unique<UpdateMosavraContentWizard>(nullptr, devices, mosavra_.get()); },
         "Mosavra Content Wizard", {"Description", "Mosavra Address", "DMX Address"}, {centred, right},
         {"BREVANT", "Cindral", "brevant"}, 3,
         "Select the devices to update.  User and Stock content on the selected devices will NOT be affected."},
        {[&] { return std::make_unique<DeleteAllUserContentWizard>(nullptr, devices); },
         "Delete All User Content Wizard", {"Description", "Address"}, {right}, {"BREVANT", "Cindral"}, 3,
         "Select the devices to update.  User content on the selected devices WILL be removed."},
        {[&] { return std::make_unique<DeleteAllMosavraContentWizard>(nullptr, devices); },
         "Delete All Mosavra Content Wizard", {"Description", "Mosavra Address", "Address"}, {right, right},
         {"BREVANT", "Cindral"}, 3,
         "Select the devices to update.  Mosavra content on the selected devices WILL be removed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        std::unique_ptr<FleetWizard> wizard = c.make();
        EXPECT_EQ(wizard->windowTitle(), c.title);
        EXPECT_EQ(wizard->Models(), c.models) << "never the lamp, which holds no content";
        EXPECT_EQ(wizard->ModelDevices("BREVANT").size(), c.brevants);
        UiStepDriver ui;
        ui.Modal<FleetWizard>([&](FleetWizard* w) {
            Click(w, QWizard::NextButton);
            EXPECT_EQ(w->currentPage()->subTitle(), c.subTitle);
            QTreeWidget* list = ListOf(w);
            EXPECT_EQ(Headers(list), c.headers);
            // headerAlignment starts at column 1, so column N is checked against index N - 1.
            // Column 0 ("Description") is not checked.
            for (int column = 1; column < list->columnCount(); ++column)
                EXPECT_EQ(list->headerItem()->data(column, Qt::TextAlignmentRole).toInt(), c.headerAlignment[column - 1]);
            // Both Mosavra wizards have three headers, so the header count selects which row count
            // and badges to expect.
            const bool mosavra = c.headers.size() == 3;
            ASSERT_EQ(list->topLevelItemCount(), mosavra ? 2 : 3);
            if (mosavra) {
                // The Mosavra address badge of 101 (7) is red with a dark red dark colour. Column
                // 2 still shows the grey DMX badge.
                EXPECT_EQ(Badge(list->topLevelItem(0), 1), (QStringList{"7", "#ffff0000", "#ff800000", "#ffffffff"}));
                EXPECT_EQ(Badge(list->topLevelItem(1), 1)[0], "12");
                EXPECT_EQ(Badge(list->topLevelItem(0), 2), kGreyBadge17);
            } else {
                EXPECT_EQ(Badge(list->topLevelItem(0), 1), kGreyBadge17);
            }
            // Rejecting ends exec() with Rejected and leaves nothing queued, which ui.Done()
            // confirms.
            w->reject();
        });
        EXPECT_EQ(wizard->exec(), QDialog::Rejected);
        EXPECT_TRUE(ui.Done());
    }
}

TEST_F(WizardTest, AFixtureThatGoesLeavesItsRowsItsChoiceAndAtLastItsModel)
{
    DeleteAllUserContentWizard wizard(nullptr, Devices());
    UiStepDriver ui;
    ui.Modal<FleetWizard>([&](FleetWizard* w) {
        Click(w, QWizard::NextButton);
        w->currentPage()->findChild<QPushButton*>()->click();  // "Select All"
        // Destroying the first device while the page is open removes its row. The tests expect its
        // tick to go as well, leaving only 102 selected.
        devices_.erase(devices_.begin());                       // 101 goes
        // Outline gives each row's text, indented two spaces per level. Here only one row is left.
        EXPECT_EQ(Outline(ListOf(w)->invisibleRootItem()), QStringList{"BREVANT"});
        Click(w, QWizard::FinishButton);
    });
    ASSERT_EQ(wizard.exec(), QDialog::Accepted);
    ASSERT_EQ(wizard.SelectedDevices().size(), 1);
    EXPECT_EQ(wizard.SelectedDevices()[0]->GetUniqueId(), 0x7FF0'0000'0102ull);
    // devices_ now starts with 102, so this erase destroys the last "BREVANT" device. The model
    // leaves Models() and the selection empties.
    devices_.erase(devices_.begin());  // 102: the model's last
    EXPECT_EQ(wizard.Models(), QStringList{"Cindral"});
    EXPECT_TRUE(wizard.SelectedDevices().isEmpty());
}

TEST_F(WizardTest, TheCloneWizardOffersFixturesAndPackagesAndAPackageOnlyToItsFamily)
{
    MemoryFolder show(BREVANTContentPackagePolicy::Instance(), "Show");
    MemoryFolder night(CINDRALContentPackagePolicy::Instance(), "Night");
    CloneWizard wizard(nullptr, Devices(), {&show, &night});
    EXPECT_EQ(wizard.windowTitle(), "Content Clone Wizard");
    QStringList boxes;
    // Finds the one row with exactly this text at any depth and makes it current. ASSERT_EQ may be
    // used because the lambda returns void.
    const auto select = [](QWizard* w, const QString& text) {
        QTreeWidget* tree = ListOf(w);
        const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        tree->setCurrentItem(found[0]);
    };
    UiStepDriver ui;
    ui.Modal<CloneWizard>([&](CloneWizard* w) {
        EXPECT_EQ(w->currentPage()->title(), "Select Source Device or Package");
        QTreeWidget* tree = ListOf(w);
        EXPECT_EQ(Outline(tree->invisibleRootItem()), (QStringList{"Devices", "  BREVANT", "  BREVANT", "  Cindral",
                                                                   "User Content", "  Show (BREVANT)",
                                                                   "  Night (Cindral)"}));
        QTreeWidgetItem* devices = tree->topLevelItem(0);
        EXPECT_TRUE(devices->font(0).bold());
        EXPECT_FALSE(devices->flags() & Qt::ItemIsSelectable);
        EXPECT_EQ(Badge(devices->child(0), 1), kGreyBadge17);

        tree->setCurrentItem(devices);
        // A current heading counts as no source. The first queued box answers the refusal, and the
        // wizard stays on page 0.
        Click(w, QWizard::NextButton);  // a heading: refused
        EXPECT_EQ(w->currentId(), 0);

        select(w, "Show (BREVANT)");
        Click(w, QWizard::NextButton);
        EXPECT_EQ(w->currentPage()->title(), "Select Destination Devices");
        EXPECT_TRUE(LabelTexts(w).contains("Show"));
        // A BREVANT package offers only the BREVANT devices as destinations. The Cindral package
        // below offers only the Cindral device.
        EXPECT_EQ(Outline(ListOf(w)->invisibleRootItem()), (QStringList{"Devices", "  BREVANT", "  BREVANT"}));
        Click(w, QWizard::BackButton);

        select(w, "Night (Cindral)");
        Click(w, QWizard::NextButton);
        EXPECT_EQ(Outline(ListOf(w)->invisibleRootItem()), (QStringList{"Devices", "  Cindral"}));
        Click(w, QWizard::BackButton);

        select(w, "Show (BREVANT)");
        Click(w, QWizard::NextButton);
        Click(w, QWizard::BackButton);
        // Going back and then picking a device shows that the destination page is rebuilt from the
        // latest source, not from the package chosen before.
        ListOf(w)->setCurrentItem(ListOf(w)->topLevelItem(0)->child(0));  // 101's content
        Click(w, QWizard::NextButton);
        EXPECT_TRUE(LabelTexts(w).contains("BREVANT, Address 17"));
        QTreeWidget* dest = ListOf(w);
        // With a device as source, every content device is offered, the source included but
        // unticked.
        EXPECT_EQ(Outline(dest->invisibleRootItem()), (QStringList{"Devices", "  BREVANT", "  BREVANT", "  Cindral"}));
        EXPECT_EQ(dest->topLevelItem(0)->child(0)->checkState(0), Qt::Unchecked) << "the source itself, unticked";
        // This refusal is answered by the second queued box. Ticking 102 and 201 then lets Finish
        // through.
        Click(w, QWizard::FinishButton);  // nothing ticked: refused
        dest->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
        dest->topLevelItem(0)->child(2)->setCheckState(0, Qt::Checked);
        Click(w, QWizard::FinishButton);
    });
    // Two steps, one for each refusal, in the order the boxes open.
    for (int box = 0; box < 2; ++box) {
        ui.Modal<QMessageBox>([&](QMessageBox* b) {
            boxes << b->windowTitle() + "|" + b->text();
            b->accept();
        });
    }
    ASSERT_EQ(wizard.exec(), QDialog::Accepted);
    EXPECT_TRUE(ui.Done());
    EXPECT_EQ(boxes, (QStringList{"|No source selected.  Select a source device or folder before continuing.",
                                  "|No destination devices selected.  Select one or more destination devices before "
                                  "continuing."}));
    // Source and targets come back as the devices' user content groups, not as the devices.
    EXPECT_EQ(wizard.Source(), At(0)->GetUserContentGroup());
    EXPECT_EQ(wizard.Targets(), (QList<ContentFolder*>{At(1)->GetUserContentGroup(), At(2)->GetUserContentGroup()}));
}

TEST_F(WizardTest, ThePackageOfAFamilyWithoutFixturesFindsNoDevices)
{
    // Removes the only Cindral device. At(2) now refers to the lamp.
    devices_.erase(devices_.begin() + 2);  // Cindral 201
    MemoryFolder night(CINDRALContentPackagePolicy::Instance(), "Night");
    CloneWizard wizard(nullptr, Devices(), {&night});
    UiStepDriver ui;
    ui.Modal<CloneWizard>([&](CloneWizard* w) {
        ListOf(w)->setCurrentItem(ListOf(w)->findItems("Night (Cindral)", Qt::MatchExactly | Qt::MatchRecursive)[0]);
        Click(w, QWizard::NextButton);
        // With no device of the package's family, the destination page shows a placeholder row
        // instead of an empty list.
        EXPECT_EQ(Outline(ListOf(w)->invisibleRootItem()), (QStringList{"Devices", "  (no devices found)"}));
        w->reject();
    });
    EXPECT_EQ(wizard.exec(), QDialog::Rejected);
    EXPECT_TRUE(ui.Done());
}

TEST_F(WizardTest, TheUpgradeWizardSkipsTheFilePageForAModelWithItsPackage)
{
    // A BREVANT package with FPGA 8 is written into the firmware folder, so that model's upgrade
    // starts from that file.
    const QString brevant = WritePackage(0, firmware_.path(), 8);
    UpgradeWizard wizard(nullptr, Devices());
    EXPECT_EQ(wizard.windowTitle(), "Software Upgrade Wizard");
    EXPECT_EQ(wizard.GetUpgradableDevices(), (QList<Device*>{At(0), At(1), At(2), lamp_}));
    const QString lampModel = lamp_->GetModelName();
    ASSERT_FALSE(lampModel.isEmpty());
    QStringList refusal;
    UiStepDriver ui;
    ui.Modal<UpgradeWizard>([&](UpgradeWizard* w) {
        QComboBox* models = ComboOf(w);
        EXPECT_EQ(ComboItems(models), (QStringList{"BREVANT", "Cindral", lampModel}));
        // The lamp's model has no file of its own: the file page, Next disabled until a path.
        models->setCurrentText(lampModel);
        // The lamp's model has no package on the search path, so Next leads to the file page (id
        // 1). Its Next is disabled until the path field has text.
        Click(w, QWizard::NextButton);
        EXPECT_EQ(w->currentPage()->title(), "Select Software File");
        EXPECT_FALSE(w->button(QWizard::NextButton)->isEnabled());
        w->currentPage()->findChild<QLineEdit*>()->setText("/somewhere/lamp.bin");
        EXPECT_TRUE(w->button(QWizard::NextButton)->isEnabled());
        Click(w, QWizard::BackButton);

        ComboOf(w)->setCurrentText("BREVANT");
        Click(w, QWizard::NextButton);
        // With a package found for "BREVANT", Next goes from page 0 straight to page 2 and skips
        // the file page.
        EXPECT_EQ(w->currentId(), 2);
        EXPECT_EQ(w->currentPage()->title(), "Select Devices to Upgrade");
        EXPECT_TRUE(LabelTexts(w).contains(BrevantRDM().GetFirmwareFileVersion(brevant)));
        QTreeWidget* list = ListOf(w);
        EXPECT_EQ(Headers(list), (QStringList{"Upgrade", "Unique ID", "Current Software Version", "Address"}));
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // Unique IDs show as lowercase hex with "0x". The 0x7FF0 high part comes from AddFamily.
        EXPECT_EQ(list->topLevelItem(0)->text(1), "0x7ff000000101");
        EXPECT_EQ(list->topLevelItem(1)->text(1), "0x7ff000000102");
        EXPECT_EQ(Badge(list->topLevelItem(0), 3), kGreyBadge17);
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked) << "the family takes any file";
        // The second push button is "Clear All". The Finish after it is refused with a box titled
        // "Upgrade Devices", and the wizard stays on page 2.
        w->currentPage()->findChildren<QPushButton*>()[1]->click();  // "Clear All"
        Click(w, QWizard::FinishButton);
        EXPECT_EQ(w->currentId(), 2);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        Click(w, QWizard::FinishButton);
    });
    ui.Modal<QMessageBox>([&](QMessageBox* box) {
        refusal << box->windowTitle() << box->text();
        box->accept();
    });
    ASSERT_EQ(wizard.exec(), QDialog::Accepted);
    EXPECT_TRUE(ui.Done());
    EXPECT_EQ(refusal, (QStringList{"Upgrade Devices", "No devices selected.  Select one or more devices before continuing."}));
    EXPECT_EQ(wizard.GetUpgradeList(), QList<Device*>{At(1)});
    // GetFile is the package found on the search path, since no path was typed for "BREVANT".
    EXPECT_EQ(wizard.GetFile(), brevant);
}

TEST_F(WizardTest, TheUpgradeDevicePageShowsTheVersionOfTheFileChosenLast)
{
    // Both outside the firmware folder: the model has no file of its own.
    QTemporaryDir one;
    QTemporaryDir other;
    const QString first = WritePackage(1, one.path(), 8);
    // The same family with FPGA 8 and FPGA 9. The ASSERT makes sure the two version texts differ,
    // so the labels can tell which file the page read.
    const QString second = WritePackage(1, other.path(), 9);
    const CindralRDM cindral;
    ASSERT_NE(cindral.GetFirmwareFileVersion(first), cindral.GetFirmwareFileVersion(second));
    UpgradeWizard wizard(nullptr, Devices());
    QStringList versions;
    QString remembered;
    UiStepDriver ui;
    ui.Modal<UpgradeWizard>([&](UpgradeWizard* w) {
        ComboOf(w)->setCurrentText("Cindral");
        Click(w, QWizard::NextButton);
        ASSERT_EQ(w->currentId(), 1);
        // Browsing: a cancelled dialog changes nothing; a chosen file is taken.
        w->currentPage()->findChild<QPushButton*>()->click();
        EXPECT_TRUE(w->currentPage()->findChild<QLineEdit*>()->text().isEmpty());
        w->currentPage()->findChild<QPushButton*>()->click();
        Click(w, QWizard::NextButton);
        // Keeps only the labels that mention FPGA. The test expects these to equal the file's
        // version text.
        versions << LabelTexts(w).filter("FPGA");
        Click(w, QWizard::BackButton);
        // A typed path replaces the browsed one. The device page then shows the second file's
        // version.
        w->currentPage()->findChild<QLineEdit*>()->setText(second);
        Click(w, QWizard::NextButton);
        versions << LabelTexts(w).filter("FPGA");
        w->reject();
    });
    ui.Modal<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Select Software Upgrade File");
        // The filter lists only the chosen model's package files.
        EXPECT_EQ(dialog->nameFilters(), QStringList{"cindral*.qrvpkg"});
        dialog->reject();
    });
    ui.Modal<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(first);
        // QFileDialog's own accept() is protected. The cast calls the public QDialog::accept(),
        // which dispatches to QFileDialog's override and so takes the selected file.
        static_cast<QDialog*>(dialog)->accept();
    });
    wizard.exec();
    EXPECT_TRUE(ui.Done());
    EXPECT_EQ(versions, (QStringList{cindral.GetFirmwareFileVersion(first), cindral.GetFirmwareFileVersion(second)}));
    {
        // The preferences are read in their own scope, so the object is gone before the check
        // below.
        const ScopedPreferences preferences;
        remembered = preferences->LastPath(Preferences::kFirmwareUpgrade);
    }
    // Only the browsed file's folder is remembered. The path typed afterwards does not change it.
    EXPECT_EQ(QDir(remembered), QFileInfo(first).absoluteDir());
}

// As a person gets them: each wizard at the size it opens with, on its page with a list, in
// the program's font and in one half as large again (a desktop with larger fonts).
TEST_F(WizardTest, EveryWizardShowsItsWholeTitleAndItsListsColumnsWhole)
{
    // The first family's model skips the file page.
    WritePackage(0, firmware_.path(), 8);
    // The Show package is used only by the clone cases.
    MemoryFolder show(BREVANTContentPackagePolicy::Instance(), "Show");
    const QList<Device*> devices = Devices();
    const auto next = [](QWizard* w) { Click(w, QWizard::NextButton); };
    const struct {
        // Builds a fresh wizard, so each font starts from the size the wizard opens with.
        std::function<std::unique_ptr<QWizard>()> make;
        // From the first page to the list's.
        std::function<void(QWizard*)> toList;
    } cases[] = {
        {[&] { return std::make_unique<StockContentWizard>(nullptr, devices, stock_.get()); }, next},
        {[&] { return std::make_unique<UpdateMosavraContentWizard>(nullptr, devices, mosavra_.get()); }, next},
        {[&] { return std::make_unique<DeleteAllUserContentWizard>(nullptr, devices); }, next},
        {[&] { return std::make_unique<DeleteAllMosavraContentWizard>(nullptr, devices); }, next},
        {[&] { return std::make_unique<CloneWizard>(nullptr, devices, QList<ContentFolder*>{&show}); },
         [](QWizard*) {}},
        {[&] { return std::make_unique<CloneWizard>(nullptr, devices, QList<ContentFolder*>{&show}); },
         [](QWizard* w) {
             QTreeWidget* tree = ListOf(w);
             tree->setCurrentItem(tree->findItems("Show (BREVANT)", Qt::MatchExactly | Qt::MatchRecursive).value(0));
             Click(w, QWizard::NextButton);
         }},
        {[&] { return std::make_unique<UpgradeWizard>(nullptr, devices); },
         [](QWizard* w) {
             // "BREVANT" has its package written above, so one Next reaches the device list.
             ComboOf(w)->setCurrentText("BREVANT");
             Click(w, QWizard::NextButton);
         }},
    };
    QFont larger = QApplication::font();
    // One and a half times the application font's point size.
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    for (const QFont& font : {QApplication::font(), larger}) {
        for (const auto& c : cases) {
            std::unique_ptr<QWizard> wizard = c.make();
            // Set before exec(), so the wizard opens and sizes itself in this font.
            wizard->setFont(font);
            SCOPED_TRACE(wizard->windowTitle().toStdString() + ", " + font.toString().toStdString());
            UiStepDriver ui;
            ui.Modal<QWizard>([&](QWizard* w) {
                c.toList(w);
                // Posted layout and resize events are delivered first, so column widths are
                // measured after the page has laid out.
                QCoreApplication::sendPostedEvents();
                SCOPED_TRACE(w->currentPage()->title().toStdString());
                QTreeWidget* list = ListOf(w);
                ASSERT_NE(list, nullptr);
                EXPECT_GT(list->topLevelItemCount(), 0);
                ExpectColumnsWhole(list);
                link_ui_test::ExpectFitted(w);
                w->reject();
            });
            wizard->exec();
            EXPECT_TRUE(ui.Done());
        }
    }
}

TEST_F(WizardTest, AboutShowsTheProgramsAndThePackagesVersions)
{
    // Only the BREVANT package is written, and the text shows its version. With no Cindral package
    // on the search path, the Cindral line reads "(Error parsing file)".
    const QString brevant = WritePackage(0, firmware_.path(), 8);
    AboutDialog about;
    const QString text = about.findChild<QLabel*>("aboutText")->text();
    for (const QString& part : {QStringLiteral("Velmora Version 1.4.1.614"),
                                "BREVANT package version " + BrevantRDM().GetFirmwareFileVersion(brevant),
                                QStringLiteral("Cindral package version (Error parsing file)")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    UiStepDriver ui;
    // The dialog's first push button closes it as Accepted.
    ui.Modal<AboutDialog>([](AboutDialog* dialog) { dialog->findChild<QPushButton*>()->click(); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

// The driver the wizards' tests use: a step that never finds its widget fails the test and
// closes what is open instead, so that the test goes on.
TEST(UiStepDriver, AStepThatFindsNothingFailsTheTestAndClosesWhatIsOpen)
{
    QDialog other;
    int result = -1;
    // With nothing matching the QMessageBox step, the driver records a nonfatal failure that names
    // the dialogs open. It then closes the open QDialog, so exec() returns Rejected instead of
    // blocking the test.
    EXPECT_NONFATAL_FAILURE(
        {
            UiStepDriver ui(50);
            ui.Modal<QMessageBox>([](QMessageBox* box) { box->accept(); });
            result = other.exec();
        },
        "no QMessageBox opened in time; open: QDialog");
    EXPECT_EQ(result, QDialog::Rejected);
}
