/*
 * Sets up content UI tests: OperationConfirmer answers operation dialogs as they appear, and
 * LibraryAndFixture puts a user library on disk beside a booted rig with one simulated Brevant
 * fixture. SetUp boots the rig first, then builds the library with its package, two folders and
 * two images. It then makes the host device with the rig's UID and waits until that device's
 * content tree is read and folder 47 from kRig is present. Tests reach the library through the
 * stored package and folder pointers, and the fixture through root_ and Sim(). TearDown releases
 * the fixture and the library before flushing deferred node deletions and stopping the rig.
 */
#pragma once

#include "tests/common/WindowToAnswer.h"
#include "content/ContentFolder.h"
#include "fixtures/QelRDM.h"
#include "fixtures/tree/QelRDMContentFolder.h"
#include "fixtures/tree/QelRDMContentGroup.h"
#include "fixtures/tree/QelRDMContentRoot.h"
#include "images/BrevantImage.h"
#include "library/user/ContentLibraryFolder.h"
#include "library/user/ContentLibraryPackage.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/rdm/RdmDefs.h"
#include "link/ui/OperationDialog.h"
#include "sim/fixtures/QelFixture.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/link/PollUntil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace content_ui_test {

// UID of the rig's only fixture as one 64-bit number; SetUp splits it with rdm::UidLow and
// UidHigh.
constexpr quint64 k101 = 0x7FF0'0000'0101ull;

// Brevant fixture 7ff0:00000101 whose user group holds "Lamps" (47) with one file.
constexpr const char* kRig = R"({ "widgets": [ { "kind": "programmed", "version": [1, 2], "fixtures": [
    { "kind": "brevant", "uid": "7ff0:00000101", "content": { "folders": [
        { "number": 47, "name": "Lamps", "files": [ { "number": 1, "name": "L1" } ] } ] } } ] } ] })";

// Confirms every operation dialog that asks for it (a run that failed or was slow) and
// counts them; polls from the dialogs' own event loops.
class OperationConfirmer
{
public:
    // Polling starts on construction and goes on for as long as the confirmer lives, because the
    // timer is a member and dies with it.
    OperationConfirmer()
    {
        // A zero interval fires whenever the running event loop is idle, so the check also runs
        // inside a modal dialog's nested loop.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<OperationDialog*>(testing_env::WindowToAnswer());
            auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr;
            // A dialog is counted only once its OK button shows; a dialog still running is left
            // alone and checked again on the next tick.
            if (ok && ok->isVisible()) {
                ++confirmed;
                // If the log or the status label is missing, nothing is appended, so logs and
                // texts can then hold fewer entries than confirmed.
                if (auto* log = dialog->findChild<QTextEdit*>(QStringLiteral("log")))
                    logs.append(log->toPlainText());
                if (auto* status = dialog->findChild<QLabel*>(QStringLiteral("statusLabel")))
                    texts.append(status->text());
                // Clicking comes last so that the log and the status text are read while the
                // dialog is still open.
                ok->click();
            }
        });
        timer_.start();
    }
    // Number of dialogs whose OK button was clicked.
    int confirmed = 0;
    // The log of each dialog confirmed, and its text.
    QStringList logs;
    QStringList texts;

private:
    QTimer timer_;
};

// The user library of a temporary folder holding the BREVANT package "Show" with "Shows"
// (45: Sky at 1, Rain at 2) and "Trees" (46, empty); and fixture 101 of kRig on the
// simulated line, its tree read.
class LibraryAndFixture : public WidgetRigTest
{
protected:
    void SetUp() override
    {
        WidgetRigTest::SetUp();
        BootRig(kRig);
        library_ = MakeLibrary(QStringLiteral("lib"));
        show_ = Package(library_.get(), QStringLiteral("Show"));
        shows_ = Folder(show_, QStringLiteral("Shows"));
        trees_ = Folder(show_, QStringLiteral("Trees"));
        fixture_ = std::make_unique<BrevantRDM>();
        fixture_->SetUniqueId(rdm::UidLow(k101), rdm::UidHigh(k101));
        root_ = fixture_->ContentRoot();
        // Waits up to sixty seconds for the simulated fixture to answer the tree read; folder 47
        // is the "Lamps" folder of kRig's content.
        ASSERT_TRUE(PollUntil([&] { return root_->ChildrenRead() && UserFolder(47); }, 60000));
    }
    void TearDown() override
    {
        // The fixture and the library go first, so that nodes they queued for later deletion are
        // flushed before the rig is torn down.
        fixture_.reset();
        library_.reset();
        library_test::DeleteLaterNodes();
        WidgetRigTest::TearDown();
    }

    // Builds a library root in a subfolder of the temporary directory, with package "Show" (number
    // 0) holding folders 45 and 46. Two images go into folder 45.
    std::unique_ptr<ContentLibraryRoot> MakeLibrary(const QString& name)
    {
        QDir().mkpath(dir_.filePath(name));
        auto root = std::make_unique<ContentLibraryRoot>(dir_.filePath(name));
        EXPECT_TRUE(root->CreateFolder(QStringLiteral("Show"), 0, 0, nullptr));
        auto* show = Package(root.get(), QStringLiteral("Show"));
        EXPECT_TRUE(show->CreateFolder(QStringLiteral("Shows"), 45, 0, nullptr));
        EXPECT_TRUE(show->CreateFolder(QStringLiteral("Trees"), 46, 0, nullptr));
        auto* shows = Folder(show, QStringLiteral("Shows"));
        for (const char* name : {"Sky", "Rain"}) {
            auto image = library_test::MakeImage<BrevantImage>(QString::fromLatin1(name), 0, 2);
            // The address follows the child count, so Sky gets 1 and Rain gets 2.
            image->SetAddress(shows->ChildCount() + 1);
            EXPECT_TRUE(shows->AddChild({image.get()}, nullptr));
            // Released only after AddChild, so that the folder is left holding the image and the
            // unique_ptr does not delete it.
            image.release();
        }
        return root;
    }
    static ContentLibraryPackage* Package(ContentFolder* root, const QString& name)
    {
        return qobject_cast<ContentLibraryPackage*>(library_test::ChildNamed(root, name));
    }
    static ContentLibraryFolder* Folder(ContentFolder* package, const QString& name)
    {
        return qobject_cast<ContentLibraryFolder*>(library_test::ChildNamed(package, name));
    }
    ContentBase* Item(ContentFolder* folder, const QString& name) { return library_test::ChildNamed(folder, name); }
    ContentFolder* UserFolder(int number) { return root_->UserGroup()->FolderNumbered(number); }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Responder 0 is the simulator of the rig's single fixture.
    sim::QelFixture& Sim() { return *std::dynamic_pointer_cast<sim::QelFixture>(RigResponder(0)); }

    // Removed with the test object; each library lives under it in a subfolder named by
    // MakeLibrary's argument.
    QTemporaryDir dir_;
    std::unique_ptr<ContentLibraryRoot> library_;
    ContentLibraryPackage* show_ = nullptr;
    ContentLibraryFolder* shows_ = nullptr;
    ContentLibraryFolder* trees_ = nullptr;
    std::unique_ptr<QelRDM> fixture_;
    QelRDMContentRoot* root_ = nullptr;
};

} // namespace content_ui_test
