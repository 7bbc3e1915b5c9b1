/*
 * Tests that a picture or clip dropped on a family's folder goes through that family's import
 * dialog and becomes one image of that family, that Cancel or an unreadable file adds nothing, and
 * that an oversized picture is scaled or refused. The fixture builds an in-memory library with one
 * drop folder per family and installs the picture importer, clearing it again in its destructor.
 * Its Drop helper imitates a view's drop and answers only the children that the drop added. Each
 * test queues a handler on a ModalDialogDriver before the drop, so the handler acts on the modal
 * dialog while the drop is still running. WriteSolidPng assembles a PNG by hand so that a 20000 ×
 * 20000 file stays cheap to make.
 */
#include "content/policies/FamilyImport.h"
#include "content/policies/NamedPolicies.h"
#include "content/ui/ContentDrop.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "images/ImageFrames.h"
#include "images/ImageStore.h"
#include "images/LEDImageImporter.h"
#include "images/ui/ImageImportDialog.h"
#include "images/ui/PictureImport.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/common/RawDeflate.h"
#include "tests/content/MemoryFolders.h"
#include "tests/images/FFmpegTool.h"
#include "tests/images/ui/DialogTestSupport.h"

#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_env::ModalDialogDriver;

namespace {

// A user library with a BREVANT package and a CINDRAL package, each holding a folder that
// takes dropped files, and the picture import installed as the program installs it.
class PictureImport : public ::testing::Test
{
protected:
    PictureImport()
    {
        // The importer set here is reset by the destructor's SetPictureImporter({}), so it does
        // not carry over from one test to the next.
        InstallPictureImport();
        // The drop target is the inner folder, not the package folder whose policy names the
        // family; brevant_ and cindral_ point into root_'s tree.
        brevant_ = root_.AddFolder(QStringLiteral("Show"), 0, BREVANTContentPackagePolicy::Instance())
                       ->AddFolder(QStringLiteral("Shows"), 45);
        cindral_ = root_.AddFolder(QStringLiteral("Night"), 0, CINDRALContentPackagePolicy::Instance())
                       ->AddFolder(QStringLiteral("Stars"), 46);
    }
    ~PictureImport() override { SetPictureImporter({}); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    QString SavePicture(const QString& name, const QImage& picture) const
    {
        const QString path = Path(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // The file dropped on the folder as a view drops it: the folder's import, then the new
    // contents copied in. Answers the folder's new children.
    QList<Content*> Drop(MemoryFolder* folder, const QString& path)
    {
        // Counted first so that only the children this drop adds are answered; the first test
        // drops twice on the same folder.
        const int before = folder->ChildCount();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const bool dropped = ContentDrop::Drop(&window_, folder, &data, Qt::CopyAction);
        QList<Content*> added;
        for (int i = before; i < folder->ChildCount(); ++i)
            added << qobject_cast<Content*>(folder->Child(i));
        // The drop's boolean result must agree with whether anything was added: true with new
        // children, false with none.
        EXPECT_EQ(dropped, !added.isEmpty());
        return added;
    }

    // Dialog controls are found by their shown text, as the tests press OK, Cancel, Ignore and
    // Keep.
    static QPushButton* Button(QWidget* dialog, const QString& text) { return WithText<QPushButton>(dialog, text); }
    static QRadioButton* Radio(QWidget* dialog, const QString& text) { return WithText<QRadioButton>(dialog, text); }

    // Every file a test writes goes here and is removed with the fixture, since QTemporaryDir
    // deletes its folder when destroyed.
    QTemporaryDir dir_;
    // Parent passed to every drop; the family test checks that the import dialog's parentWidget is
    // this window.
    QWidget window_;
    MemoryFolder root_{RootContentPolicy::Instance()};
    MemoryFolder* brevant_ = nullptr;
    MemoryFolder* cindral_ = nullptr;
};

// Writes a PNG of `size` in one colour, cheaply however large: every row after the first
// repeats the one above (PNG's "Up" filter, all zeros), and the compressed form of a run of
// such rows is made once and repeated. `grey`: one 8-bit grey channel, else 8-bit RGB.
void WriteSolidPng(const QString& path, QSize size, QRgb colour, bool grey)
{
    // Writes big-endian, as PNG stores lengths, sizes and CRCs: 20000 is 0x00004E20 and is written
    // as 00 00 4E 20.
    const auto put32 = [](QByteArray& bytes, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    };
    // A chunk is its data length, then type and data, then a CRC-32 over type and data only,
    // leaving the length out.
    const auto chunk = [&put32](const char* type, const QByteArray& data) {
        QByteArray bytes;
        put32(bytes, quint32(data.size()));
        const QByteArray typed = QByteArray(type, 4) + data;
        bytes += typed;
        put32(bytes, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
        return bytes;
    };
    const int channels = grey ? 1 : 3;
    // A scanline starts with its filter byte; the first row keeps filter 0 (None) at index 0. For
    // an RGB width of 20000 that is 1 + 60000 = 60001 bytes.
    QByteArray first(1 + qsizetype(size.width()) * channels, '\0');
    for (int x = 0; x < size.width(); ++x) {
        const char rgb[] = {char(qRed(colour)), char(qGreen(colour)), char(qBlue(colour))};
        for (int c = 0; c < channels; ++c)
            first[1 + x * channels + c] = grey ? char(qGray(colour)) : rgb[c];
    }
    // Filter 2 adds each byte of the row above to this row's zero, so this one row, repeated,
    // copies the first row all the way down.
    QByteArray up(first.size(), '\0');
    up[0] = 2; // "Up": each byte as the one above
    // A run of 64 such rows is compressed once and reused; for width 20000 in RGB the run is 64 ×
    // 60001 bytes uncompressed.
    constexpr int kRows = 64;
    QByteArray run;
    for (int i = 0; i < kRows; ++i)
        run += up;

    // The zlib stream header; the raw deflate pieces after it are concatenated, and only the empty
    // piece at the end is passed true, closing the stream.
    QByteArray stream("\x78\xda", 2);
    stream += testing_env::RawDeflate(first, false);
    // Adler-32 covers the uncompressed bytes and starts at 1; adler32_combine joins each repeated
    // piece's checksum without reading its bytes again.
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(first.constData()), uInt(first.size()));
    const QByteArray runDeflated = testing_env::RawDeflate(run, false);
    const uLong runAdler = adler32(1, reinterpret_cast<const Bytef*>(run.constData()), uInt(run.size()));
    const QByteArray upDeflated = testing_env::RawDeflate(up, false);
    const uLong upAdler = adler32(1, reinterpret_cast<const Bytef*>(up.constData()), uInt(up.size()));
    // Rows after the first: height 20000 gives 19999, sent as 312 runs of 64 rows (19968) and then
    // 31 single rows.
    int rows = size.height() - 1;
    for (; rows >= kRows; rows -= kRows) {
        stream += runDeflated;
        adler = adler32_combine(adler, runAdler, run.size());
    }
    for (; rows > 0; --rows) {
        stream += upDeflated;
        adler = adler32_combine(adler, upAdler, up.size());
    }
    stream += testing_env::RawDeflate(QByteArray(), true);
    // The zlib trailer is the Adler-32 checksum, big-endian.
    put32(stream, quint32(adler));

    QByteArray header;
    put32(header, quint32(size.width()));
    put32(header, quint32(size.height()));
    // Bit depth 8 and colour type 0 (grey) or 2 (RGB); compression, filter method and interlace
    // are all 0.
    header += QByteArray(grey ? "\x08\x00\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
    QFile file(path);
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on, and its
    // drop then fails on the missing file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One IDAT chunk holds the whole zlib stream, between the PNG signature with IHDR and the
    // closing IEND.
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream) +
               chunk("IEND", QByteArray()));
}

} // namespace

// A picture far too large for a decoded whole picture (20000 x 20000: 1.6 GB at 32 bits a
// pixel) is read scaled to the size the import keeps, and imports; one whose format can be
// read only whole is refused with its size.
TEST_F(PictureImport, APictureTooLargeToDecodeWholeIsReadScaledOrRefusedWithItsSize)
{
    const QString huge = Path(QStringLiteral("huge.png"));
    WriteSolidPng(huge, {20000, 20000}, qRgb(200, 30, 60), false);
    ModalDialogDriver driver;
    // Any dialog is taken, so that a wrong kind is reported and rejected rather than left open
    // with the drop still waiting on it.
    driver.Then<QDialog>([&](QDialog* opened) {
        auto* dialog = qobject_cast<BrevantImageImportDialog*>(opened);
        if (!dialog) {
            ADD_FAILURE() << "not the import dialog: " << opened->metaObject()->className();
            opened->reject();
            return;
        }
        EXPECT_EQ(dialog->Store().FrameCount(), 1);
        // The longer side is brought to 512 and the shape kept: this square gives 512 × 512, and
        // the 640 × 480 picture in the next test gives 512 × 384.
        EXPECT_EQ(dialog->Store().Frame(0).image.size(), QSize(512, 512));
        EXPECT_EQ(dialog->Store().Frame(0).image.pixel(256, 256), qRgb(200, 30, 60));
        Click(Button(dialog, QStringLiteral("OK")));
    });
    const QList<Content*> imported = Drop(brevant_, huge);
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0]->GetName(), QStringLiteral("huge"));

    const QString grey = Path(QStringLiteral("grey.png"));
    WriteSolidPng(grey, {20000, 20000}, qRgb(90, 90, 90), true);
    QStringList warnings;
    ModalDialogDriver boxes;
    // Every message box is recorded and accepted, so the test checks that exactly one warning
    // appears and no import dialog opens.
    boxes.Then<QMessageBox>([&warnings](QMessageBox* box) {
        warnings << box->text();
        box->accept();
    });
    EXPECT_TRUE(Drop(brevant_, grey).isEmpty());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("\"grey.png\" could not be imported: the picture is 20000 × 20000 "
                                                   "pixels, more than can be decoded.")});
    // Still the single child from the RGB picture: the refused grey one added nothing.
    EXPECT_EQ(brevant_->ChildCount(), 1);
}

TEST_F(PictureImport, APictureOnAFamilyFolderIsImportedThroughTheDialogOfItsFamily)
{
    const QString path = SavePicture(QStringLiteral("pic.png"), QuadrantPicture({640, 480}));

    ModalDialogDriver driver;
    int imports = 0;
    driver.Then<BrevantImageImportDialog>([&](BrevantImageImportDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Brevant Image Import - pic.png"));
        EXPECT_EQ(dialog->parentWidget(), &window_);
        EXPECT_EQ(dialog->Store().FrameCount(), 1);
        EXPECT_EQ(dialog->Store().Frame(0).image.size(), QSize(512, 384));
        EXPECT_EQ(Shown(dialog, "original").size(), QSize(200, 150));
        QSlider* sampleSize = Child<QSlider>(dialog, "sampleSize");
        EXPECT_EQ(sampleSize->minimum(), 10);
        EXPECT_EQ(sampleSize->maximum(), 100);
        EXPECT_EQ(sampleSize->value(), 50);
        EXPECT_EQ(Child<QSlider>(dialog, "frame")->maximum(), 0);
        // The first layout, used with Keep; Ignore gives a different one, and Keep brings this one
        // back.
        EXPECT_EQ(dialog->CurrentLayout(), (ImportLayout{68, 4, 443, 379, 8, 8}));

        QSignalSpy updates(dialog, &ImageImportDialog::ImportUpdated);
        Click(Radio(dialog, QStringLiteral("Ignore")));
        EXPECT_EQ(dialog->CurrentLayout(), (ImportLayout{5, 4, 506, 379, 10, 8}));
        Click(Radio(dialog, QStringLiteral("Keep")));
        // ImportUpdated is counted over both radio clicks; the expectation after the drop is 4.
        imports = int(updates.count());
        Click(Button(dialog, QStringLiteral("OK")));
    });
    const QList<Content*> imported = Drop(brevant_, path);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(imports, 4) << "each switch imports twice";

    ASSERT_EQ(imported.size(), 1);
    auto* image = qobject_cast<BrevantImage*>(imported[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetName(), QStringLiteral("pic"));

    // The same as the importer run by hand over the same frames with the dialog's settings.
    ImageStore store(255, 512, 512);
    ASSERT_TRUE(ReadImageFrames(path, 255, 0, store));
    // Built with the dialog's layout from Keep, because the Ignore click was undone before OK.
    LEDImageImporter<BrevantImage> importer(68, 4, 443, 379, 8, 8, 1, 0, 0, 0, 0, false, 0, 30, 0, 0);
    store.Replay(importer);
    BrevantImage expected;
    ASSERT_TRUE(importer.Finish(expected));
    ExpectSameImage(*image, expected);

    ASSERT_EQ(brevant_->ChildCount(), 1);
    EXPECT_EQ(brevant_->Child(0)->GetName(), QStringLiteral("pic"));
    // typeid checks the exact type, not only that the child converts to BrevantImage.
    EXPECT_EQ(typeid(*brevant_->Child(0)), typeid(BrevantImage));
}

TEST_F(PictureImport, CancelImportsNothing)
{
    const QString path = SavePicture(QStringLiteral("pic.png"), QuadrantPicture({640, 480}));
    ModalDialogDriver driver;
    driver.Then<BrevantImageImportDialog>([&](BrevantImageImportDialog* dialog) {
        Click(Button(dialog, QStringLiteral("Cancel")));
    });
    EXPECT_TRUE(Drop(brevant_, path).isEmpty());
    EXPECT_TRUE(driver.Done());
    // Cancel leaves the folder empty, not just the drop's answer.
    EXPECT_EQ(brevant_->ChildCount(), 0);
}

TEST_F(PictureImport, TheSecondFamilysFolderUsesItsOwnDialog)
{
    const QString path = SavePicture(QStringLiteral("pic.png"), QuadrantPicture({640, 480}));
    ModalDialogDriver driver;
    // The handler's type is the dialog expected here, so a Brevant dialog on this folder would not
    // match it.
    driver.Then<CindralImageImportDialog>([&](CindralImageImportDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cindral Image Import - pic.png"));
        // Return accepts, wherever the focus is.
        QTest::keyClick(Child<QSlider>(dialog, "brightness"), Qt::Key_Return);
    });
    const QList<Content*> imported = Drop(cindral_, path);
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(imported.size(), 1);
    auto* image = qobject_cast<CindralImage*>(imported[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetName(), QStringLiteral("pic"));
    EXPECT_EQ(image->FrameCount(), 1);
    ASSERT_EQ(cindral_->ChildCount(), 1);
    EXPECT_EQ(typeid(*cindral_->Child(0)), typeid(CindralImage));
}

TEST_F(PictureImport, AClipGivesOneStoredFramePerVideoFrame)
{
    QString error;
    ASSERT_TRUE(MakeTestClip(Path("clip.mp4"), 64, 48, 10, 1.5, &error)) << error.toStdString();
    ModalDialogDriver driver;
    driver.Then<BrevantImageImportDialog>([&](BrevantImageImportDialog* dialog) {
        // 10 frames a second for 1.5 seconds gives 15 stored frames, so the frame slider runs from
        // 0 to 14.
        EXPECT_EQ(dialog->Store().FrameCount(), 15);
        QSlider* frame = Child<QSlider>(dialog, "frame");
        EXPECT_EQ(frame->minimum(), 0);
        EXPECT_EQ(frame->maximum(), 14);
        frame->setValue(14);
        EXPECT_FALSE(Shown(dialog, "import").isNull());
        Click(Button(dialog, QStringLiteral("OK")));
    });
    const QList<Content*> imported = Drop(brevant_, Path("clip.mp4"));
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(imported.size(), 1);
    auto* image = qobject_cast<BrevantImage*>(imported[0]);
    ASSERT_NE(image, nullptr);
    int total = 0;
    for (int f = 0; f < image->FrameCount(); ++f)
        total += image->GetFrame(f)->duration;
    // Adding the frames' durations gives the clip's whole length, 1500 for the 1.5-second clip.
    EXPECT_EQ(total, 1500);
}

TEST_F(PictureImport, AFileWithoutAFrameOpensNoImportDialogAndTheDropSaysItCouldNotBeImported)
{
    // An mp4 whose header (moved to the front) is whole but whose frames are cut away.
    QString error;
    ASSERT_TRUE(RunFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
                           "-movflags", "+faststart", Path("whole.mp4")},
                          &error))
        << error.toStdString();
    QFile whole(Path("whole.mp4"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // indexOf finds the box type tags; faststart has put moov, the header, before mdat, the media.
    const qsizetype media = bytes.indexOf("mdat");
    const qsizetype header = bytes.indexOf("moov");
    ASSERT_GT(media, header) << "the header comes first";
    QFile cut(Path("cut.mp4"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Keeps everything up to and including the "mdat" tag, so the header stays whole while every
    // frame's data is gone.
    cut.write(bytes.left(media + 4));
    cut.close();
    QFile text(Path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    QFile damaged(Path("damaged.bvi"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("no image record");
    damaged.close();

    // Every dialog that opens: its kind, title and text. Only the drop's warning may.
    QStringList opened;
    const auto record = [&](QDialog* dialog) {
        const auto* box = qobject_cast<QMessageBox*>(dialog);
        opened << (box ? QStringLiteral("warning %1: %2").arg(box->windowTitle(), box->text())
                       : QStringLiteral("dialog ") + dialog->windowTitle());
        dialog->reject();
    };
    // A cut clip, a text file, a path with no file and a damaged .bvi must all give the same
    // single warning, with no import dialog before it.
    for (const char* name : {"cut.mp4", "notes.txt", "missing.png", "damaged.bvi"}) {
        opened.clear();
        ModalDialogDriver driver;
        driver.Then<QDialog>(record);
        EXPECT_TRUE(Drop(brevant_, Path(QString::fromLatin1(name))).isEmpty()) << name;
        EXPECT_EQ(opened, QStringList{QStringLiteral("warning Import Failed: \"%1\" could not be imported: the file is "
                                                     "of a kind that can't be read, or it is damaged.")
                                          .arg(QString::fromLatin1(name))});
    }
    EXPECT_EQ(brevant_->ChildCount(), 0);

    // Dropped together: one warning names them all.
    opened.clear();
    ModalDialogDriver driver;
    driver.Then<QDialog>(record);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("notes.txt")), QUrl::fromLocalFile(Path("cut.mp4"))});
    // With several failures, the drop answers false and shows one warning instead of one per file.
    EXPECT_FALSE(ContentDrop::Drop(&window_, brevant_, &data, Qt::CopyAction));
    // The names are listed cut.mp4 first, then notes.txt, though they were dropped in the other
    // order.
    EXPECT_EQ(opened, QStringList{"warning Import Failed: These files could not be imported: they are of a kind that "
                                  "can't be read, or they are damaged.\n\ncut.mp4\nnotes.txt"});
    EXPECT_EQ(brevant_->ChildCount(), 0);
}

TEST_F(PictureImport, APictureOfTwoPixelsStillImports)
{
    const QString path = SavePicture(QStringLiteral("tiny.png"), QuadrantPicture({2, 2}));
    ModalDialogDriver driver;
    driver.Then<BrevantImageImportDialog>([&](BrevantImageImportDialog* dialog) {
        QSlider* sampleSize = Child<QSlider>(dialog, "sampleSize");
        // For a 2 × 2 picture the sample-size range shrinks to 1..1, where the 640 × 480 picture
        // gave 10..100.
        EXPECT_EQ(sampleSize->minimum(), 1);
        EXPECT_EQ(sampleSize->maximum(), 1);
        Click(Button(dialog, QStringLiteral("OK")));
    });
    // ImportFileFor only imports and does not add the result to the folder, so the test deletes
    // what it gets back.
    const QList<Content*> imported = brevant_->ImportFileFor(&window_, path);
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(qobject_cast<BrevantImage*>(imported[0])->FrameCount(), 1);
    qDeleteAll(imported);
}

TEST_F(PictureImport, OnlyImagesOfTheTwoFamiliesAreFilled)
{
    const QString path = SavePicture(QStringLiteral("pic.png"), QuadrantPicture({64, 64}));
    MemoryContent other;
    ModalDialogDriver driver;
    bool opened = false;
    driver.Then<QDialog>([&](QDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    // MemoryContent belongs to neither family: the import declines at once and opens no dialog.
    EXPECT_EQ(ImportPicture(&window_, QFileInfo(path), other), PictureImportResult::Declined);
    EXPECT_FALSE(opened);
}
