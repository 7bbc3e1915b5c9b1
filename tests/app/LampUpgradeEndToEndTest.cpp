// A lamp's firmware upgrade as a person makes it on the demo rig (sim/rigs/demo.json): the
// program started on it, the lamp's parameter table open, the upgrade chosen in the
// upgrade wizard with the image that `make run` stages for the lamp's model. What the
// program shows of the lamp afterwards is checked where the person sees it.
#include "app/devices/DeviceNodes.h"
#include "app/shell/MainWindowParts.h"
#include "app/shell/ProgramSession.h"
#include "app/shell/VelmoraMainWindow.h"
#include "app/tasks/TaskItem.h"
#include "app/tasks/TaskView.h"
#include "app/tree/NodeTree.h"
#include "app/wizards/UpgradeWizard.h"
#include "link/commands/Command.h"
#include "link/commands/CommManager.h"
#include "link/devices/DeviceManager.h"
#include "link/ui/Preferences.h"
#include "sim/fixtures/TarvoBoard.h"
#include "sim/fixtures/TarvoLamp.h"
#include "sim/fixtures/TarvoWire.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WizardTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/common/UiStepDriver.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/link/PollUntil.h"
#include "tools/lamp_firmware/LampFirmware.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>

using namespace wizard_test;
using testing_env::UiStepDriver;

namespace {

constexpr quint32 kTm330 = 0x10203041;
constexpr int kTm330Row = 28;  // its model-table row

class LampUpgradeEndToEnd : public WidgetRigTest
{
protected:
    void SetUp() override
    {
        WidgetRigTest::SetUp();
        Preferences::SetFolder(testing_env::TemporaryRoot());
        QFile rig(QStringLiteral(VELMORA_DEMO_RIG));
        ASSERT_TRUE(rig.open(QIODevice::ReadOnly));
        BootRig(rig.readAll().constData());
        RegisterProgramParts();
        QObject::connect(DeviceManager::Instance(), &DeviceManager::DiscoveryCompleted, &context_,
                         [this] { ++discoveries_; });
        // Every line the lamps' upgrade writes, and how it ends.
        QObject::connect(&Manager(), &CommManager::CommandQueued, &context_, [this](QUuid id) {
            Command* command = Manager().FindCommand(id);
            if (!command || command->GetName() != QLatin1String("Tarvo Firmware Upgrade"))
                return;
            QObject::connect(command, &Command::IFeedback_AddString, &context_,
                             [this](QString line, FeedbackStatus) { upgradeLines_ << line; });
            QObject::connect(command, &Command::IFeedback_Finished, &context_,
                             [this](FeedbackResult result) { upgradeResult_ = int(result); });
        });
        window_ = std::make_unique<VelmoraMainWindow>();
        window_->resize(900, 700);
        window_->show();
        // The window discovers at start.
        ASSERT_TRUE(PollUntil([this] { return discoveries_ == 1; }, 60000));
        ASSERT_NE(DeviceManager::Instance()->FindDevice(kTm330), nullptr);
    }
    void TearDown() override
    {
        window_.reset();
        MainWindowParts::Reset();
        Quit();
        WidgetRigTest::TearDown();
    }

    void Select(quint64 uid)
    {
        QStandardItem* devices = window_->Tree()->Model()->itemFromIndex(window_->DevicesRow());
        for (int row = 0; row < devices->rowCount(); ++row) {
            const auto* cell = DeviceNode::From(devices->child(row, 0));
            if (cell && cell->GetDevice() && cell->GetDevice()->GetUniqueId() == uid) {
                window_->Tree()->setCurrentIndex(devices->child(row, 0)->index());
                return;
            }
        }
        FAIL() << "no row for " << uid;
    }
    QString Parameter(const QString& caption) const { return app_test::ShownParameter(*window_, caption); }
    // Takes the upgrade wizard to its device page for the TM-330 and `file`, and lets
    // `onDevicePage` finish or cancel it.
    void RunUpgradeWizard(const QString& file, const std::function<void(UpgradeWizard*)>& onDevicePage)
    {
        UiStepDriver ui;
        ui.Modal<UpgradeWizard>([&](UpgradeWizard* w) {
            ComboOf(w)->setCurrentText(QStringLiteral("TM-330 Mini Spot"));
            Click(w, QWizard::NextButton);
            w->currentPage()->findChild<QLineEdit*>()->setText(file);
            Click(w, QWizard::NextButton);
            onDevicePage(w);
        });
        QAction* upgrade = app_test::FindAction(*window_, QStringLiteral("&Upgrade Devices"));
        ASSERT_NE(upgrade, nullptr);
        upgrade->trigger();
        ASSERT_TRUE(ui.Done());
    }
    // The texts of the device page's row of the TM-330.
    static QStringList Tm330Row(UpgradeWizard* w)
    {
        const QList<QTreeWidgetItem*> rows =
            ListOf(w)->findItems(QStringLiteral("0x%1").arg(kTm330, 0, 16), Qt::MatchExactly, 1);
        return rows.size() == 1 ? Texts(rows.first()) : QStringList();
    }
    // The discovery resets that reached the line so far: one series per discovery.
    int DiscoveryResetsOnLine() const
    {
        int resets = 0;
        for (const QByteArray& packet : RigWidget()->LineRequests())
            resets += packet.size() >= 2 && quint8(packet[0]) == sim::tarvowire::kCommand
                && quint8(packet[1]) == sim::tarvowire::sub::CommandWord;
        return resets;
    }

    // The simulated TM-330 of the rig.
    std::shared_ptr<sim::TarvoLamp> RigTm330()
    {
        for (const auto& fixture : Machine().Widgets().front().hardware.fixtures)
            if (auto lamp = std::dynamic_pointer_cast<sim::TarvoLamp>(fixture); lamp && lamp->Id() == kTm330)
                return lamp;
        return nullptr;
    }
    // The task list's tile of the lamps' upgrade, while it is shown.
    TaskItem* UpgradeTile() const
    {
        auto* tasks = dynamic_cast<TaskView*>(window_->TaskList());
        for (TaskItem* tile : tasks ? tasks->Tasks() : QList<TaskItem*>())
            if (tile->Title() == QLatin1String("Tarvo Firmware Upgrade"))
                return tile;
        return nullptr;
    }

    QObject context_;
    std::unique_ptr<VelmoraMainWindow> window_;
    int discoveries_ = 0;
    QStringList upgradeLines_;
    int upgradeResult_ = 0;
};

} // namespace

// The table of the lamp stays open through the upgrade and shows the version the lamp now
// runs once the upgrade is over; the next wizard lists it too. No discovery in between.
TEST_F(LampUpgradeEndToEnd, TheOpenTableAndTheNextWizardShowTheVersionTheLampNowRuns)
{
    app_test::ModalAnswerer answers;
    Select(kTm330);
    ASSERT_EQ(Parameter("Software Version").toStdString(), "v192");
    const int resets = DiscoveryResetsOnLine();

    const QString staged = QStringLiteral(VELMORA_RUN_FIRMWARE_DIR "/") + lamp_firmware::FileName(kTm330Row);
    ASSERT_TRUE(QFile::exists(staged)) << staged.toStdString();
    QStringList offered;
    RunUpgradeWizard(staged, [&](UpgradeWizard* w) {
        offered = Tm330Row(w);
        ListOf(w)->topLevelItem(0)->setCheckState(0, Qt::Checked);
        Click(w, QWizard::FinishButton);
    });
    EXPECT_EQ(offered.value(2).toStdString(), "v192") << offered.join(" | ").toStdString();
    ASSERT_TRUE(PollUntil([this] { return upgradeResult_ != 0; }, 60000));
    EXPECT_EQ(upgradeResult_, int(FeedbackSuccess)) << upgradeLines_.join('\n').toStdString();
    EXPECT_TRUE(upgradeLines_.contains(" 1 device(s) out of 1 verified."));

    EXPECT_EQ(DeviceManager::Instance()->FindDevice(kTm330)->GetSoftwareVersion().toStdString(), "v210");
    EXPECT_EQ(Parameter("Software Version").toStdString(), "v210") << "the table shown all along";
    EXPECT_EQ(Parameter("Build Status").toStdString(), "Beta");
    RunUpgradeWizard(staged, [&](UpgradeWizard* w) {
        offered = Tm330Row(w);
        w->reject();
    });
    EXPECT_EQ(offered.value(2).toStdString(), "v210") << offered.join(" | ").toStdString();

    EXPECT_EQ(discoveries_, 1);
    EXPECT_EQ(DiscoveryResetsOnLine(), resets) << "no discovery reached the lamps";
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(" / ").toStdString();
}

// A lamp that stays in its loader after the checksum check, as one written from the
// protocol text may, until it is power-cycled: the upgrade, which put the image in and saw
// it verified, ends as a success, its tile with a warning that goes by itself. The table
// shown all along keeps the version the lamp reported until a discovery after the power
// cycle reads the new one.
TEST_F(LampUpgradeEndToEnd, ALampThatStaysInItsLoaderIsUpgradedWithAWarning)
{
    app_test::ModalAnswerer answers;
    const std::shared_ptr<sim::TarvoLamp> rigLamp = RigTm330();
    ASSERT_TRUE(rigLamp);
    rigLamp->WithBoard([](sim::TarvoBoard& board) { board.Faults().staysInLoaderAfterCheck = true; });
    Select(kTm330);
    ASSERT_EQ(Parameter("Software Version").toStdString(), "v192");

    const QString staged = QStringLiteral(VELMORA_RUN_FIRMWARE_DIR "/") + lamp_firmware::FileName(kTm330Row);
    QFile image(staged);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << staged.toStdString();
    RunUpgradeWizard(staged, [&](UpgradeWizard* w) {
        ListOf(w)->topLevelItem(0)->setCheckState(0, Qt::Checked);
        Click(w, QWizard::FinishButton);
    });
    // Queued, not yet started: the tile has heard nothing of the upgrade so far.
    QPointer<TaskItem> tile = UpgradeTile();
    ASSERT_TRUE(tile);
    TaskItem::Severity endedWith = TaskItem::Normal;
    QObject::connect(tile, &TaskItem::finished, &context_, [&] { endedWith = tile->GetSeverity(); });
    ASSERT_TRUE(PollUntil([this] { return upgradeResult_ != 0; }, 60000));
    EXPECT_TRUE(PollUntil([&] { return !tile; }, 30000)) << "a tile that ended without error goes by itself";

    EXPECT_EQ(upgradeResult_, int(FeedbackSuccess)) << upgradeLines_.join('\n').toStdString();
    EXPECT_EQ(endedWith, TaskItem::Warning);
    EXPECT_TRUE(upgradeLines_.contains(" 1 device(s) out of 1 verified."));
    EXPECT_TRUE(upgradeLines_.contains(" Warning: Device 0x10203041 did not report its software version within 10 "
                                       "seconds; the next discovery reads it"))
        << upgradeLines_.join('\n').toStdString();
    EXPECT_EQ(rigLamp->Flash(), image.readAll());
    EXPECT_EQ(Parameter("Software Version").toStdString(), "v192") << "what the lamp last reported";

    rigLamp->PowerCycle();
    QAction* discover = app_test::FindAction(*window_, QStringLiteral("&Discover Devices"));
    ASSERT_NE(discover, nullptr);
    discover->trigger();
    ASSERT_TRUE(PollUntil([this] { return discoveries_ == 2; }, 60000));
    EXPECT_EQ(Parameter("Software Version").toStdString(), "v210") << "the table shown all along";
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(" / ").toStdString();
}
