#pragma once
// TdtpArrow: the head at one end of a line shape. Its outline is part of the
// line's one filled polygon, so it scales with the line in millimetres.

#include <cstdint>
#include <string>
#include <vector>

#include "dtp/base/dtpTypes.h"

class TdtpLineShape;
class TXmlNode;

// Head styles by their stored names (matched exactly).
enum TdtpArrowStyle : std::uint8_t { asNone = 0, asArrow = 1, asOpenArrow = 2, asPointed = 3, asDiamond = 4, asOval = 5 };
inline constexpr const char* kArrowStyleNames[6] = {"ohne", "Pfeil", "Offener Pfeil", "Spitze", "Diamand", "Oval"};

class TdtpArrow {
 public:
  // `line` owns the arrow; `index` is its end (0 or 1), which names its undo records.
  TdtpArrow(TdtpLineShape* line, int index) : line_(line), index_(index) {}

  std::uint8_t Style() const { return style_; }
  // Styles beyond 5 are ignored.
  void SetStyle(std::uint8_t v);
  // The head's full width and its length, millimetres.
  float Width() const { return width_; }
  void SetWidth(float v);
  float Length() const { return length_; }
  void SetLength(float v);
  TdtpLineShape* Line() const { return line_; }

  // Appends the outline of this head at end a of a line running from o, for
  // a line width of w mm; `scale` is the render scale (pixels per mm) the
  // round parts are fitted to. Nothing when a equals o.
  void AddOutline(std::vector<TFloatPoint>& out, TFloatPoint a, TFloatPoint o, float w, float scale) const;

  void SaveToXml(TXmlNode* node) const;
  // Unknown style names leave the style unchanged.
  void LoadFromXml(TXmlNode* node);
  // The undo value names "Arrow0Style", "Arrow1Width" ... of this head.
  std::string PropertyName(const char* member) const;

 private:
  TdtpLineShape* line_;
  int index_;
  std::uint8_t style_ = 0;
  float width_ = 5;
  float length_ = 7;

  template <class T>
  void Change(T& field, T value, const char* member);
};
