// The format registry, the dialog filters and the image filer.
#include <filesystem>
#include <fstream>

#include "dtp/raster/THckImage.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "dtp/raster/TdtpPngFormat.h"
#include "raster/raster_test_util.h"

namespace {

// A format that implements nothing, to reach the base class's messages.
class TDummyFormat : public TdtpRaster {
 public:
  // Defined after kDummyClass, which it passes to the base; the factory in that record needs this
  // class to be complete first.
  TDummyFormat();
};
std::unique_ptr<TdtpRaster> CreateDummy() { return std::make_unique<TDummyFormat>(); }
// The registry tests identify a class by the address of its record, so there must be just this one
// object for the dummy.
const TdtpRasterClass kDummyClass{"TDummyFormat", &CreateDummy};
TDummyFormat::TDummyFormat() : TdtpRaster(kDummyClass) {}

// Registers the dummy for one test.
struct DummyRegistration {
  // Each extension in a list ends with a semicolon, the last one too.
  explicit DummyRegistration(std::uint16_t flags) { RegisterRasterFormat(kDummyClass, "Dummy", ".dmy;", flags); }
  // Runs even when an assertion leaves the test early, so the dummy cannot upset later tests that
  // count the formats.
  ~DummyRegistration() { UnregisterRasterFormat(kDummyClass); }
};

std::filesystem::path TempPath(const std::string& name) {
  // The process id keeps parallel test processes from sharing files.
  return std::filesystem::temp_directory_path() / ("kx_raster_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace

TEST(RasterRegistry, BuiltInFormatsInOrder) {
  const auto formats = RasterFormats();
  // Fatal on purpose: the loop below indexes expected by the registry's size.
  ASSERT_EQ(formats.size(), 5u);
  // The order is part of the contract, since the filter strings list the formats in the same
  // order.
  const struct {
    const TdtpRasterClass* cls;
    const char* description;
    const char* extensions;
  } expected[] = {
      {&TdtpBmpFormat::RasterClass(), "Windows Bitmap", ".bmp;.dib;"},
      {&TdtpJpgFormat::RasterClass(), "JPEG images", ".jpg;.jp;.jpeg;"},
      {&THckImage::RasterClass(), "HCK Image", ".hck;"},
      {&TdtpGifFormat::RasterClass(), "Compuserve GIF", ".gif;"},
      {&TdtpPngFormat::RasterClass(), "Portable Network Graphics", ".png;"},
  };
  for (std::size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(expected[i].description);
    EXPECT_EQ(formats[i].RasterClass, expected[i].cls);
    EXPECT_EQ(formats[i].Description, expected[i].description);
    EXPECT_EQ(formats[i].Extensions, expected[i].extensions);
    EXPECT_EQ(formats[i].ClassName, expected[i].cls->ClassName);
    EXPECT_EQ(formats[i].Flags, 15);
  }
}

TEST(RasterRegistry, ClassForFileComparesLowerCaseExtensions) {
  // A name that is only an extension counts, a dot in a directory name does not. Matches must be
  // whole: the lone dot of "x." occurs in every list and still finds nothing.
  const struct {
    const char* name;
    const TdtpRasterClass* cls;
  } cases[] = {
      {"photo.JPEG", &TdtpJpgFormat::RasterClass()}, {"a/b.jp", &TdtpJpgFormat::RasterClass()},
      {"scan.DiB", &TdtpBmpFormat::RasterClass()},   {".png", &TdtpPngFormat::RasterClass()},
      {"x.gif", &TdtpGifFormat::RasterClass()},       {"noext", nullptr}, {"pic.Hck", &THckImage::RasterClass()},
      {"x.tif", nullptr},                             {"dir.png/file", nullptr},
      {"x.pe", nullptr},                              {"x.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RasterClassForFile(c.name), c.cls);
  }
}

TEST(RasterRegistry, FilterStrings) {
  // The first entry gathers the patterns of all formats, then come the single formats and a
  // catch-all. ".bmp;.dib;" turns into "*.bmp;*.dib", without the final semicolon.
  EXPECT_EQ(OpenFilterString(),
            "Graphic formats|*.bmp;*.dib;*.jpg;*.jp;*.jpeg;*.hck;*.gif;*.png|"
            "Windows Bitmap (*.bmp;*.dib)|*.bmp;*.dib|JPEG images (*.jpg;*.jp;*.jpeg)|*.jpg;*.jp;*.jpeg|"
            "HCK Image (*.hck)|*.hck|Compuserve GIF (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|All Formats (*.*)|*.*");
  // Saving needs one definite format, so the combined entry and the catch-all are absent.
  EXPECT_EQ(SaveFilterString(),
            "Windows Bitmap (*.bmp;*.dib)|*.bmp;*.dib|JPEG images (*.jpg;*.jp;*.jpeg)|*.jpg;*.jp;*.jpeg|"
            "HCK Image (*.hck)|*.hck|Compuserve GIF (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png");
}

TEST(RasterRegistry, FiltersFollowFlagsAndReRegistrationReplacesInPlace) {
  {
    DummyRegistration dummy(rfOpenFilter);
    EXPECT_EQ(RasterFlags(kDummyClass), rfOpenFilter);
    // The text on both sides of the entry fixes its place: after the built-in formats and before
    // the catch-all.
    EXPECT_NE(OpenFilterString().find("|Dummy (*.dmy)|*.dmy|All Formats"), std::string::npos);
    EXPECT_NE(OpenFilterString().find(";*.png;*.dmy|"), std::string::npos);
    EXPECT_EQ(SaveFilterString().find("Dummy"), std::string::npos);
    // The same class again replaces description, extensions and flags together; the count stays at
    // 6 instead of growing to 7.
    RegisterRasterFormat(kDummyClass, "Dummy 2", ".dm2;", rfSaveFilter);
    EXPECT_EQ(RasterFormats().size(), 6u);
    EXPECT_EQ(RasterFormats().back().Description, "Dummy 2");
    EXPECT_EQ(OpenFilterString().find("Dummy"), std::string::npos);
    EXPECT_NE(SaveFilterString().find("|Dummy 2 (*.dm2)|*.dm2"), std::string::npos);
  }
  // The guard has gone out of scope, and a class that is not registered reports no flags.
  EXPECT_EQ(RasterFlags(kDummyClass), 0);
  // Re-registering a built-in format keeps its place.
  RegisterRasterFormat(TdtpBmpFormat::RasterClass(), "Bitmap", ".bmp;", rfAll);
  EXPECT_EQ(RasterFormats()[0].Description, "Bitmap");
  // The new list replaces the old one instead of adding to it, so .dib is no longer known.
  EXPECT_EQ(RasterClassForFile("a.dib"), nullptr);
  // The registry outlives this test, so the original entry has to be put back for the others.
  RegisterRasterFormat(TdtpBmpFormat::RasterClass(), "Windows Bitmap", ".bmp;.dib;", rfAll);
  EXPECT_EQ(RasterFormats()[0].Description, "Windows Bitmap");
  EXPECT_EQ(RasterFormats().size(), 5u);
}

TEST(RasterBase, MessagesOfTheBaseClass) {
  TBitmap32 b(2, 2);
  {
    // With no stream flags, loading ends in the base class's own message although picture.dmy was
    // never created.
    DummyRegistration dummy(0);
    TdtpImageFiler filer;
    filer.SetFileName("picture.dmy");
    EXPECT_EQ(RasterErrorOf([&] { filer.LoadBitmap(&b); }), "Method not implemented");
    EXPECT_EQ(RasterErrorOf([&] { TDummyFormat().SaveToFile("x.dmy", b); }), "Method not implemented");
  }
  {
    DummyRegistration dummy(rfCanReadStream | rfCanWriteStream | rfSaveFilter);
    const auto path = TempPath("picture.dmy");
    // With the read flag set the filer goes through a stream, so a real file has to be there for
    // the base class's stream message to be reached.
    std::ofstream(path) << "data";
    TdtpImageFiler filer;
    filer.SetFileName(path.string());
    EXPECT_EQ(RasterErrorOf([&] { filer.LoadBitmap(&b); }), "Loading from stream is not implemented");
    std::ostringstream out;
    TdtpImageFiler saver;
    // There is no file name here, so the format comes from SetFormat alone.
    saver.SetFormat(".dmy");
    saver.SetOutputStream(&out);
    EXPECT_EQ(RasterErrorOf([&] { saver.SaveBitmap(&b); }), "Method not implemented");
    std::filesystem::remove(path);
  }
}

TEST(ImageFiler, ErrorsOfTheFiler) {
  TdtpImageFiler filer;
  // The missing bitmap is reported first, although the filer has no name, stream or format either.
  EXPECT_EQ(RasterErrorOf([&] { filer.LoadBitmap(nullptr); }), "Input bitmap not assigned");
  EXPECT_EQ(RasterErrorOf([&] { filer.SaveBitmap(nullptr); }), "Input bitmap not assigned");
  TBitmap32 b(3, 3);
  std::istringstream in("data");
  filer.SetInputStream(&in);
  filer.SetFormat(".tif");
  EXPECT_EQ(RasterErrorOf([&] { filer.LoadBitmap(&b); }), "Unknown raster format \".tif\"");
  TdtpImageFiler saver;
  saver.SetFileName("x.tif");
  EXPECT_EQ(RasterErrorOf([&] { saver.SaveBitmap(&b); }), "Cannot save format \".tif\"");
  saver.SetFileName("noextension");
  // With no extension in the file name the explicit format decides, and the message repeats it in
  // the case it was given.
  saver.SetFormat(".TIFF");
  EXPECT_EQ(RasterErrorOf([&] { saver.SaveBitmap(&b); }), "Cannot save format \".TIFF\"");
}

TEST(ImageFiler, EveryFormatRefusesAPageAfterTheFirst) {
  const TBitmap32 picture = TestPicture(5, 4, false);
  for (const auto& e : RasterFormats()) {
    SCOPED_TRACE(e.Description);
    auto format = e.RasterClass->Create();
    const std::string bytes = Encode(*format, picture);
    // Pages count from 0 here, so 1 asks for a second page. The same object must then still read
    // page 0, so a refusal may not spoil it.
    EXPECT_EQ(RasterErrorOf([&] { Decode(*format, bytes, 4000, 4000, 1); }), "Requested non-existing page");
    EXPECT_NO_THROW(Decode(*format, bytes, 4000, 4000, 0));
  }
}

// Each format reads from the stream's position, stops at the end of its
// picture and reports exactly the bytes it used.
TEST(ImageFiler, StreamByteCountsAndPositions) {
  const TBitmap32 picture = TestPicture(9, 5, true);
  for (const char* ext : {".bmp", ".jpg", ".hck", ".gif", ".png"}) {
    SCOPED_TRACE(ext);
    std::ostringstream out(std::ios::binary);
    // The six bytes in front make the picture start at a position other than 0; they must not
    // enter the byte count.
    out << "prefix";
    TdtpImageFiler saver;
    saver.SetFormat(ext);
    saver.SetOutputStream(&out);
    saver.SaveBitmap(&picture);
    const std::string file = std::move(out).str();
    EXPECT_EQ(saver.ByteCount(), static_cast<std::int64_t>(file.size()) - 6);

    // Bytes after the picture expose a reader that takes more than it needs, for instance by
    // buffering ahead.
    std::istringstream in(file + "trailing bytes", std::ios::binary);
    in.seekg(6);
    TBitmap32 b;
    TdtpImageFiler loader;
    loader.SetFormat(ext);
    loader.SetInputStream(&in);
    loader.LoadBitmap(&b);
    EXPECT_EQ(loader.ByteCount(), static_cast<std::int64_t>(file.size()) - 6);
    EXPECT_EQ(loader.PageCount(), 1);
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(b.Height(), 5);
    std::string rest;
    // Continues where the loader stopped, so this also fails if the loader left the stream in an
    // error state.
    std::getline(in, rest);
    EXPECT_EQ(rest, "trailing bytes");
  }
}

TEST(ImageFiler, FilesByExtensionWithByteCounts) {
  const TBitmap32 picture = TestPicture(11, 13, false);
  for (const char* name : {"a.bmp", "b.PNG", "c.jpeg", "d.gif", "e.dib", "f.hck"}) {
    SCOPED_TRACE(name);
    const auto path = TempPath(name);
    TdtpImageFiler saver;
    saver.SetFileName(path.string());
    saver.SaveBitmap(&picture);
    // The size on disk matches only if the saver has flushed the file by the time SaveBitmap
    // returns.
    EXPECT_EQ(saver.ByteCount(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
    TBitmap32 b;
    TdtpImageFiler loader;
    loader.SetFileName(path.string());
    loader.LoadBitmap(&b);
    EXPECT_EQ(loader.ByteCount(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(loader.Raster()->Width, 11);
    EXPECT_EQ(loader.Raster()->Height, 13);
    EXPECT_EQ(loader.Format(), ExtractFileExt(name));
    // JPEG is lossy and cannot match exactly. GIF can: 11 * 13 = 143 pixels never need more than
    // the 256 colours of its palette.
    if (std::string(name) != "c.jpeg") {
      EXPECT_TRUE(SamePixels(b, picture));
    }
    std::filesystem::remove(path);
  }
}

TEST(ImageFiler, FailedSaveLeavesNoFile) {
  const auto path = TempPath("empty.gif");
  TBitmap32 empty;
  // The message is the GIF writer's own, so the save fails in the encoder and not in the filer's
  // checks.
  EXPECT_EQ(RasterErrorOf([&] { SaveBitmapToFile(path.string(), &empty); }), "Cannot write an empty image as GIF");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ImageFiler, HelpersPassMaximumSizeOnlyWhenPositive) {
  // A 64 x 48 JPEG read with a maximum of 16 x 12 decodes at a quarter.
  TdtpJpgFormat jpg;
  const std::string bytes = Encode(jpg, TestPicture(64, 48, false));
  // One side of zero or less switches off the whole maximum, so the last two cases decode at the
  // full width of 64.
  for (const auto& [w, h, expectW] : {std::tuple{16, 12, 16}, {0, 12, 64}, {16, -1, 64}}) {
    std::istringstream in(bytes, std::ios::binary);
    TBitmap32 b;
    LoadBitmapFromStream(&in, ".jpg", &b, 0, w, h);
    EXPECT_EQ(b.Width(), expectW);
  }
}

TEST(RasterLimits, DeclaredSizesBeyondTheLimitAreRefusedBeforeDecoding) {
  EXPECT_EQ(RasterErrorOf([] { CheckRasterSize(100000, 100000); }), "Image too large (100000 x 100000 pixels)");
  // 16384 * 16384 pixels of 4 bytes are 2^30 bytes, which is still allowed; one more row is not.
  EXPECT_NO_THROW(CheckRasterSize(16384, 16384));  // exactly 1 GiB
  EXPECT_EQ(RasterErrorOf([] { CheckRasterSize(16384, 16385); }), "Image too large (16384 x 16385 pixels)");
  const std::int64_t old = RasterMemoryLimit();
  // Room for 100 pixels, while the picture has 11 * 10 = 110.
  SetRasterMemoryLimit(4 * 100);
  const TBitmap32 picture = TestPicture(11, 10, false);
  for (const auto& e : RasterFormats()) {
    SCOPED_TRACE(e.Description);
    auto format = e.RasterClass->Create();
    // Encoding runs under the old limit, so that only the decoding below can be what fails.
    SetRasterMemoryLimit(old);
    const std::string bytes = Encode(*format, picture);
    SetRasterMemoryLimit(4 * 100);
    EXPECT_EQ(RasterErrorOf([&] { Decode(*format, bytes); }), "Image too large (11 x 10 pixels)");
  }
  // The limit is shared by the whole process and must not stay lowered for other tests.
  SetRasterMemoryLimit(old);
}
