// Rename, Edit DMX and New Folder over a library read from disk at start-up, when the
// library cannot take the change: the warning says why, and the library stays as its
// disk is.
#include "content/ui/ContentActions.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/NameDialog.h"
#include "link/ui/NumberDialog.h"
#include "link/ui/Preferences.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/content/ui/ContentUiTestSupport.h"

#include <QLineEdit>
#include <QMessageBox>

#include <functional>
#include <optional>

using namespace library_test;
using testing_env::ModalDialogDriver;

namespace {

QByteArray Config(const QStringList& lines)
{
    return (QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")} + lines).join(u'\n').toUtf8();
}

// The title, text and reasons of every warning shown while `run` runs.
QStringList Warnings(const std::function<void()>& run)
{
    QStringList shown;
    ModalDialogDriver boxes;
    boxes.Then<QMessageBox>([&](QMessageBox* box) {
        shown << box->windowTitle() << box->text() << box->informativeText();
        box->accept();
    });
    run();
    return shown;
}

// What goes wrong for the library, set up just before the action runs and put right after.
enum class Cause { None, ReadOnlyFolder, FullDisk };

// A library on disk as a person has it, read at start-up: the BREVANT package "Show" with
// "Shows" (45: Sky at 1, Rain at 2) and "Trees" (46).
class ActionFailure : public ::testing::Test
{
protected:
    ActionFailure()
    {
        Preferences::SetFolder(dir_.path());
        QDir().mkpath(Path("lib/Show/Shows"));
        QDir().mkpath(Path("lib/Show/Trees"));
        WriteBytes(Path("lib/Show/config.xml"),
                   Config({R"(<objects policy="BREVANTContentPackagePolicy">)", R"(<folder name="Shows" address="45"/>)",
                           R"(<folder name="Trees" address="46"/>)", "</objects>"}));
        WriteBytes(Path("lib/Show/Shows/config.xml"),
                   Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="Sky" address="1"/>)",
                           R"(<content name="Rain" address="2"/>)", "</objects>"}));
        WriteImage<BrevantImage>(Path("lib/Show/Shows/Sky.bvi"), "Sky", 2);
        WriteImage<BrevantImage>(Path("lib/Show/Shows/Rain.bvi"), "Rain", 2);
        Open();
    }
    ~ActionFailure() override
    {
        library_.reset();
        DeleteLaterNodes();
        Preferences::SetFolder(QString());
    }

    // Reads the library from its disk, as the program does at start-up.
    void Open()
    {
        library_.reset();
        DeleteLaterNodes();
        library_ = std::make_unique<ContentLibraryRoot>(Path("lib"));
    }
    ContentFolder* Node(const QString& path) const
    {
        ContentFolder* node = library_.get();
        for (const QString& name : path.split(u'/'))
            node = node ? qobject_cast<ContentFolder*>(ChildNamed(node, name)) : nullptr;
        return node;
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Runs `action`, typing `typed` into the dialog it opens, while `cause` holds for the
    // folder `place`; the warnings it showed.
    template <class Dialog>
    QStringList Try(QAction& action, const QString& typed, Cause cause, const QString& place)
    {
        ModalDialogDriver dialogs;
        dialogs.Then<Dialog>([typed](Dialog* dialog) {
            dialog->template findChild<QLineEdit*>()->setText(typed);
            dialog->accept();
        });
        return Warnings([&] {
            std::optional<ScopedReadOnlyFolder> readOnly;
            std::optional<testing_env::ScopedFileSizeLimit> full;
            if (cause == Cause::ReadOnlyFolder) {
                readOnly.emplace(dir_.path(), Path(place));
                ASSERT_TRUE(readOnly->Active());
            } else if (cause == Cause::FullDisk) {
                full.emplace(0);
            }
            action.trigger();
        });
    }

    QWidget window_;
    QTemporaryDir dir_;
    std::unique_ptr<ContentLibraryRoot> library_;
};

// Every refusal keeps the action's own title and first sentence and adds the reason the
// library gave; nothing changes on disk, and the tree stays what a new read of the disk
// gives.
TEST_F(ActionFailure, ARefusedChangeSaysWhyAndTheLibraryStaysAsItsDisk)
{
    enum class Kind { Rename, EditDmx, NewFolder };
    const QString shows = Path("lib/Show/Shows");
    const QString notWritten = QStringLiteral("\"%1/config.xml\" could not be written: ");
    const struct
    {
        const char* what;
        Kind kind;
        const char* target; // the item, or the folder of New
        const char* typed;
        Cause cause;
        const char* place; // of the cause
        QString reason;
    } cases[] = {
        {"a name with '/'", Kind::Rename, "Show/Shows/Sky", "a/b", Cause::None, "",
         R"("a/b" cannot be used as a file or folder name: "a/b" holds a path separator or a NUL character)"},
        {"the name '..'", Kind::Rename, "Show/Shows/Sky", "..", Cause::None, "",
         R"(".." cannot be used as a file or folder name: ".." names a folder, not an entry in it)"},
        {"no name", Kind::Rename, "Show/Shows/Sky", "", Cause::None, "",
         R"("" cannot be used as a file or folder name: a name cannot be empty)"},
        {"a name of spaces", Kind::Rename, "Show/Shows/Sky", "   ", Cause::None, "",
         R"("   " can't be used as a name: it holds nothing but spaces)"},
        {"a folder name of spaces", Kind::NewFolder, "Show", "  ", Cause::None, "",
         R"("  " can't be used as a name: it holds nothing but spaces)"},
        {"DMX 256", Kind::EditDmx, "Show/Shows/Sky", "256", Cause::None, "", "Address out of range"},
        {"a clash", Kind::EditDmx, "Show/Shows/Sky", "2", Cause::None, "",
         "New name and/or address conflicts with an existing child"},
        {"a read-only folder: a rename", Kind::Rename, "Show/Shows/Sky", "Sun", Cause::ReadOnlyFolder, "lib/Show/Shows",
         notWritten.arg(shows) + QStringLiteral("Permission denied")},
        {"a read-only folder: Edit DMX", Kind::EditDmx, "Show/Shows/Sky", "20", Cause::ReadOnlyFolder, "lib/Show/Shows",
         notWritten.arg(shows) + QStringLiteral("Permission denied")},
        {"a read-only folder: New Folder", Kind::NewFolder, "Show", "Lamps", Cause::ReadOnlyFolder, "lib/Show",
         QStringLiteral("Can't create folder: \"%1\": Permission denied").arg(Path("lib/Show/Lamps"))},
        {"a full disk: a rename", Kind::Rename, "Show/Shows/Sky", "Sun", Cause::FullDisk, "",
         notWritten.arg(shows) + QStringLiteral("File too large")},
        {"a full disk: Edit DMX", Kind::EditDmx, "Show/Shows/Sky", "20", Cause::FullDisk, "",
         notWritten.arg(shows) + QStringLiteral("File too large")},
        {"a full disk: a folder renamed", Kind::Rename, "Show/Shows", "Renamed", Cause::FullDisk, "",
         notWritten.arg(Path("lib/Show")) + QStringLiteral("File too large")},
        {"a full disk: New Folder", Kind::NewFolder, "Show", "Lamps", Cause::FullDisk, "",
         notWritten.arg(Path("lib/Show")) + QStringLiteral("File too large")},
    };
    const QMap<QString, QByteArray> disk = DiskSnapshot(Path("lib"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContentFolder* parent = Node(QString::fromLatin1(c.target).section(u'/', 0, -2));
        ContentBase* target = c.kind == Kind::NewFolder
                                  ? static_cast<ContentBase*>(Node(QString::fromLatin1(c.target)))
                                  : ChildNamed(parent, QString::fromLatin1(c.target).section(u'/', -1));
        ASSERT_NE(target, nullptr);
        const QString typed = QString::fromLatin1(c.typed);
        QStringList shown;
        switch (c.kind) {
        case Kind::Rename: {
            ContentBaseRenameAction rename(&window_, target);
            shown = Try<NameDialog>(rename, typed, c.cause, QString::fromLatin1(c.place));
            EXPECT_EQ(shown.mid(0, 2), (QStringList{"Rename Failed", "The item could not be renamed"}));
            break;
        }
        case Kind::EditDmx: {
            ContentBaseRenumberAction renumber(&window_, target);
            shown = Try<AddressDialog>(renumber, typed, c.cause, QString::fromLatin1(c.place));
            EXPECT_EQ(shown.mid(0, 2), (QStringList{"Edit DMX Failed", "The item address could not be changed"}));
            break;
        }
        case Kind::NewFolder: {
            ContentFolderNewAction create(&window_, static_cast<ContentFolder*>(target), 0);
            shown = Try<NameDialog>(create, typed, c.cause, QString::fromLatin1(c.place));
            EXPECT_EQ(shown.mid(0, 2), (QStringList{"New BREVANT Folder Failed", "The folder could not be created"}));
            break;
        }
        }
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown.at(2), c.reason);
        EXPECT_EQ(DiskSnapshot(Path("lib")), disk);
        const QStringList tree = DescribeTree(library_.get());
        DeleteLaterNodes();
        ContentLibraryRoot again(Path("lib"));
        EXPECT_EQ(DescribeTree(&again), tree);
    }
    EXPECT_EQ(DescribeTree(library_.get()),
              (QStringList{"Show@0", "Show@0/Shows@45", "Show@0/Shows@45/Rain@2", "Show@0/Shows@45/Sky@1", "Show@0/Trees@46"}));
}

// A folder whose config.xml cannot be read is left alone, and the warning names that file.
TEST_F(ActionFailure, AFolderThatCouldNotBeReadIsNamedWithItsFile)
{
    WriteBytes(Path("lib/Show/Shows/config.xml"), R"(<objects policy="BREVANTContentFolderPolicy"><content name="Sky)");
    WriteBytes(Path("lib/Show/config.xml"), R"(<objects policy="BREVANTContentPackagePolicy"><folder)");
    Open();
    const QMap<QString, QByteArray> disk = DiskSnapshot(Path("lib"));
    const QString damaged = QStringLiteral("%1 could not be read, so it is left as it is: \"%2/config.xml\" is not a "
                                           "well-formed configuration file: ");

    ContentBaseRenameAction rename(&window_, ChildNamed(Node("Show/Shows"), "Sky"));
    const QStringList renamed = Try<NameDialog>(rename, "Sun", Cause::None, QString());
    ASSERT_EQ(renamed.size(), 3);
    EXPECT_EQ(renamed.mid(0, 2), (QStringList{"Rename Failed", "The item could not be renamed"}));
    EXPECT_TRUE(renamed.at(2).startsWith(damaged.arg("Shows", Path("lib/Show/Shows")))) << renamed.at(2).toStdString();

    ContentFolderNewAction create(&window_, Node("Show"), 0);
    const QStringList created = Try<NameDialog>(create, "Lamps", Cause::None, QString());
    ASSERT_EQ(created.size(), 3);
    EXPECT_TRUE(created.at(2).startsWith(damaged.arg("Show", Path("lib/Show")))) << created.at(2).toStdString();
    EXPECT_EQ(DiskSnapshot(Path("lib")), disk);
}

// The warning of a change on a fixture's content quotes the fixture's answer: an
// immediate refusal of the fixture's folder, or the fixture's NACK once the command ran.
// The tree stays as the fixture is.
class FixtureActionFailure : public content_ui_test::LibraryAndFixture
{
};

TEST_F(FixtureActionFailure, AFixturesRefusalIsQuotedInTheWarning)
{
    ContentFolder* lamps = UserFolder(47);
    ASSERT_TRUE(PollUntil([&] { return lamps->ChildrenRead() && lamps->ChildCount() == 1; }));
    ContentBase* lamp = ChildNamed(lamps, "L1");
    ASSERT_NE(lamp, nullptr);
    QWidget window;

    // Refused by the fixture's folder before anything is sent.
    ContentBaseRenumberAction renumber(&window, lamp);
    ModalDialogDriver addresses;
    addresses.Then<AddressDialog>([](AddressDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText("300");
        dialog->accept();
    });
    EXPECT_EQ(Warnings([&] { renumber.trigger(); }),
              (QStringList{"Edit DMX Failed", "The item address could not be changed", "Content address is out of range"}));

    // Refused by the fixture itself.
    Sim().InjectFault(sim::ResponderFault::Nack(0x8111).ForPid(0xA0A2).Always());
    ContentBaseRenameAction rename(&window, lamp);
    ModalDialogDriver names;
    names.Then<NameDialog>([](NameDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText("Lamp");
        dialog->accept();
    });
    const QStringList shown = Warnings([&] { rename.trigger(); });
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"Rename Failed", "The item could not be renamed"}));
    EXPECT_TRUE(shown.at(2).contains("Device 0x7ff000000101 Failed to Set File Name: Nack Error")) << shown.at(2).toStdString();
    EXPECT_EQ(lamp->GetName(), QStringLiteral("L1"));
    EXPECT_EQ(Sim().Content().folders.at(47).files.at(1).name, QByteArray("L1"));
}

} // namespace
