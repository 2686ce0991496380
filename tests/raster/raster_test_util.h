#pragma once
// Helpers of the picture-format tests: test pictures, encoding to and
// decoding from memory, fixtures and a reference decoder (Qt's).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "dtp/platform/dtpQtBridge.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/raster/dtpRasterErrors.h"

// A deterministic picture: smooth gradients plus noise from the seed, with
// alpha 255 unless `alpha`, when it varies over the whole range.
inline TBitmap32 TestPicture(int w, int h, bool alpha, std::uint32_t seed = 1) {
  TBitmap32 b(w, h);
  std::uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const auto r = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      const auto g = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      const auto bl = static_cast<std::uint8_t>(s >> 24);
      const auto a = alpha ? static_cast<std::uint8_t>(s >> 16) : std::uint8_t{255};
      b.SetPixel(x, y, Color32(r, g, bl, a));
    }
  return b;
}

// A picture of at most `colours` distinct opaque colours.
inline TBitmap32 PalettePicture(int w, int h, int colours) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto i = static_cast<std::uint32_t>((x * 7 + y * 13) % colours);
      b.SetPixel(x, y, Color32(static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91), static_cast<std::uint8_t>(i * 53)));
    }
  return b;
}

inline std::string Encode(TdtpRaster& format, const TBitmap32& b) {
  std::ostringstream out(std::ios::binary);
  format.SaveToStream(&out, b);
  return std::move(out).str();
}

inline TBitmap32 Decode(TdtpRaster& format, const std::string& bytes, int maxW = 4000, int maxH = 4000, int page = 0) {
  std::istringstream in(bytes, std::ios::binary);
  TBitmap32 b;
  format.LoadFromStream(&in, b, page, maxW, maxH);
  return b;
}

// The message of the ERasterError that f throws, or a note that none came.
template <class F>
std::string RasterErrorOf(F&& f) {
  try {
    f();
  } catch (const ERasterError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no error";
}

// Reads bytes with a fresh reader of the format and returns the error text
// ("no error" when it read); whatever happens, the bitmap stays consistent.
template <class Format>
std::string ReadError(const std::string& bytes, int maxW = 4000, int maxH = 4000) {
  TBitmap32 b(3, 3);
  std::istringstream in(bytes, std::ios::binary);
  Format reader;
  const std::string message = RasterErrorOf([&] { reader.LoadFromStream(&in, b, 0, maxW, maxH); });
  EXPECT_EQ(b.PixelCount(), static_cast<std::size_t>(b.Width()) * static_cast<std::size_t>(b.Height()));
  return message;
}

// An expected message, or, when empty, any message of the codec itself.
inline void ExpectReadError(const std::string& got, const std::string& want) {
  if (want.empty()) {
    EXPECT_NE(got, "no error");
    EXPECT_EQ(got.find("other exception"), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, want);
  }
}

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KX_TEST_DATA) + "/raster/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Qt's decoding of the bytes as straight ARGB32 (the reference decoder).
inline TBitmap32 QtDecode(const std::string& bytes, const char* format = nullptr) {
  QImage img;
  img.loadFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), format);
  return BitmapFromImage(img.convertToFormat(QImage::Format_ARGB32));
}

// The largest difference of any channel of any pixel; INT_MAX for different sizes.
inline int MaxDiff(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return INT32_MAX;
  int m = 0;
  for (std::size_t i = 0; i < a.PixelCount(); ++i)
    for (int s = 0; s < 32; s += 8)
      m = std::max(m, std::abs(static_cast<int>((a.Bits()[i] >> s) & 255) - static_cast<int>((b.Bits()[i] >> s) & 255)));
  return m;
}

inline ::testing::AssertionResult SamePixels(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << "sizes " << a.Width() << "x" << a.Height() << " and " << b.Width() << "x"
                                         << b.Height();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << std::hex << a.Pixel(x, y)
                                             << " vs " << b.Pixel(x, y);
  return ::testing::AssertionSuccess();
}
