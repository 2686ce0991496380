#pragma once
// Small EMF and WMF files made in tests with libUEMF's own writer, with the
// patterns drawing programs use (paths with extended pens, clip paths inside
// SAVEDC/RESTOREDC, text with advance arrays, placeable WMF headers).
extern "C" {
#include <uemf.h>
#include <uwmf.h>
}
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kxtest {

// Device units: 47.244 per millimetre (1200 dpi), MM_TEXT.
constexpr double kEmfDpmm = 47.244;

inline U_POINTL Pt(double xmm, double ymm) {
  return U_POINTL{static_cast<int32_t>(xmm * kEmfDpmm), static_cast<int32_t>(ymm * kEmfDpmm)};
}
inline U_RECTL Rect(double l, double t, double r, double b) { return rectl_set(Pt(l, t), Pt(r, b)); }

class EmfWriter {
 public:
  EmfWriter(int widthMm, int heightMm) {
    char name[] = "/tmp/kxemfXXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    emf_start(path_.c_str(), 1000000, 250000, &et_);
    emf_htable_create(128, 128, &eht_);
    U_SIZEL dev, mm;
    device_size(216, 279, static_cast<float>(kEmfDpmm), &dev, &mm);
    U_RECTL bounds, frame;
    drawing_size(widthMm, heightMm, static_cast<float>(kEmfDpmm), &bounds, &frame);
    Add(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, dev, mm, 0));
  }
  ~EmfWriter() {
    if (et_) emf_free(&et_);
    if (eht_) emf_htable_free(&eht_);
    std::remove(path_.c_str());
  }
  void Add(char* record) { emf_append(reinterpret_cast<PU_ENHMETARECORD>(record), et_, U_REC_FREE); }
  EMFHANDLES* Handles() { return eht_; }
  EMFTRACK* Track() { return et_; }

  uint32_t Brush(uint32_t rgb) {
    uint32_t ih = 0;
    U_LOGBRUSH lb{U_BS_SOLID, colorref3_set(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF), 0};
    Add(createbrushindirect_set(&ih, eht_, lb));
    return ih;
  }
  uint32_t Pen(uint32_t rgb, uint32_t width, uint32_t style = U_PS_SOLID | U_PS_GEOMETRIC) {
    uint32_t ih = 0;
    U_EXTLOGPEN* elp = extlogpen_set(style, width, U_BS_SOLID, colorref3_set(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF),
                                     0, 0, nullptr);
    Add(extcreatepen_set(&ih, eht_, nullptr, 0, nullptr, elp));
    free(elp);
    return ih;
  }
  void Select(uint32_t ih) { Add(selectobject_set(ih, eht_)); }
  void Text(double xmm, double ymm, const std::u16string& text, int heightMm, uint32_t rgb) {
    std::vector<uint16_t> face(32, 0);
    const char* name = "DejaVu Sans";
    for (int i = 0; name[i]; ++i) face[static_cast<std::size_t>(i)] = static_cast<uint16_t>(name[i]);
    U_LOGFONT lf = logfont_set(-static_cast<int32_t>(heightMm * kEmfDpmm), 0, 0, 0, U_FW_NORMAL, 0, 0, 0,
                               U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                               U_DEFAULT_PITCH, face.data());
    U_LOGFONT_PANOSE elfw = logfont_panose_set(lf, face.data(), face.data(), 0, U_PAN_ALL1);
    uint32_t ih = 0;
    Add(extcreatefontindirectw_set(&ih, eht_, nullptr, reinterpret_cast<const char*>(&elfw)));
    Select(ih);
    Add(U_EMRSETTEXTCOLOR_set(colorref3_set(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)));
    Add(U_EMRSETTEXTALIGN_set(U_TA_BASELINE | U_TA_LEFT));
    Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    std::vector<uint32_t> dx(text.size(), static_cast<uint32_t>(heightMm * kEmfDpmm * 0.7));
    std::vector<uint16_t> chars(text.begin(), text.end());
    char* t = emrtext_set(Pt(xmm, ymm), static_cast<U_NUM_STR>(chars.size()), 2, chars.data(), U_ETO_NONE,
                          U_RCL_DEF, dx.data());
    Add(U_EMREXTTEXTOUTW_set(U_RCL_DEF, U_GM_COMPATIBLE, 1.0f, 1.0f, reinterpret_cast<PU_EMRTEXT>(t)));
    free(t);
  }
  // The finished file's bytes.
  std::string Finish() {
    Add(U_EMREOF_set(0, nullptr, et_));
    emf_finish(et_, eht_);
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  EMFTRACK* et_ = nullptr;
  EMFHANDLES* eht_ = nullptr;
};

// A placeable WMF by hand: 1440 units per inch over a 100 x 50 mm box, a
// red rectangle with a blue border over (10, 10)-(40, 30) mm. The standard
// header's size field counts the 22 placeable bytes, as drawing programs write it.
inline std::string PlaceableWmf() {
  std::string out;
  auto u16 = [&](uint16_t v) { out.push_back(static_cast<char>(v & 0xFF)); out.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v & 0xFFFF)); u16(static_cast<uint16_t>(v >> 16)); };
  const auto units = [](double mm) { return static_cast<uint16_t>(mm / 25.4 * 1440); };
  u32(0x9AC6CDD7u);
  u16(0);
  u16(0); u16(0); u16(units(100)); u16(units(50));
  u16(1440);
  u32(0);
  u16(0);  // checksum (not checked)
  std::string records;
  auto rec = [&](uint16_t function, std::vector<uint16_t> params) {
    const uint32_t words = 3 + static_cast<uint32_t>(params.size());
    std::string r;
    auto p16 = [&](uint16_t v) { r.push_back(static_cast<char>(v & 0xFF)); r.push_back(static_cast<char>(v >> 8)); };
    p16(static_cast<uint16_t>(words & 0xFFFF));
    p16(static_cast<uint16_t>(words >> 16));
    p16(function);
    for (uint16_t v : params) p16(v);
    records += r;
  };
  rec(0x020B, {0, 0});                                   // SETWINDOWORG y, x
  rec(0x020C, {units(50), units(100)});                  // SETWINDOWEXT y, x
  rec(0x02FC, {0 /*solid*/, 0x00FF, 0x0000, 0});         // CREATEBRUSHINDIRECT red
  rec(0x02FA, {0, 2, 0, 0x0000, 0x00FF});                // CREATEPENINDIRECT solid, width 2, blue
  rec(0x012D, {0});                                      // SELECTOBJECT brush
  rec(0x012D, {1});                                      // SELECTOBJECT pen
  rec(0x041B, {units(30), units(40), units(10), units(10)});  // RECTANGLE bottom, right, top, left
  rec(0x0000, {});                                       // EOF
  const uint32_t total = 9 + static_cast<uint32_t>(records.size() / 2) + 11;  // with the 22 placeable bytes
  u16(1); u16(9); u16(0x0300);
  u32(total);
  u16(2);
  u32(8);
  u16(0);
  return out + records;
}

}  // namespace kxtest
