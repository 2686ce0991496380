#pragma once
// TdtpMask: one step of a mask effect, working on an 8-bit map of the
// shape's alpha channel; the base only inverts the map when asked.
// TdtpPositionMask adds a rectangle in parts of the shape's frame and a
// quarter-turn rotation for the masks that place something there. Masks have
// their own class registry, parallel to the effect registry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dtp/base/dtpTypes.h"

class TdtpMaskEffect;
class TXmlNode;
class TsdXmlDocument;

// The alpha channel of a bitmap as one byte per pixel, row by row.
struct TAlphaMap {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Bytes;
  bool Empty() const { return Bytes.empty(); }
};

class TdtpMask {
 public:
  TdtpMask();
  virtual ~TdtpMask();
  TdtpMask(const TdtpMask&) = delete;
  TdtpMask& operator=(const TdtpMask&) = delete;

  // The stored class name; the mask registry finds the class by it.
  virtual std::string ClassName() const { return "TdtpMask"; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool FlipAlphaChannel() const { return flip_; }
  void SetFlipAlphaChannel(bool v);
  TdtpMaskEffect* OwnerEffect() const { return owner_; }
  void SetOwnerEffect(TdtpMaskEffect* e) { owner_ = e; }

  // Works on the map; frame is the shape's frame in map pixels. The base
  // inverts every byte when FlipAlphaChannel is on and the map is not empty;
  // subclasses do their part first and then call it.
  virtual void Apply(TAlphaMap& map, const TRect& frame);
  // The owning effect's Changed; nothing without owner.
  virtual void Changed();
  // Adds the names of the document resources the mask uses.
  virtual void CollectResources(std::vector<std::string>& /*names*/) const {}
  // Writes "ClassName", "Enabled", "FlipAlphaChannel"; subclasses add theirs.
  virtual void SaveToXml(TXmlNode* node) const;
  virtual void LoadFromXml(TXmlNode* node);

  // A mask loaded under a class name that is not registered keeps its whole
  // stored element and writes it back unchanged, so that saving a file does
  // not lose what this build cannot draw. Set by the effect while loading.
  void KeepStoredElement(const TXmlNode& element);

 private:
  bool enabled_ = true;
  TdtpMaskEffect* owner_ = nullptr;
  bool flip_ = false;
  std::unique_ptr<TsdXmlDocument> stored_;
};

class TdtpPositionMask : public TdtpMask {
 public:
  std::string ClassName() const override { return "TdtpPositionMask"; }

  // Edges in parts of the frame: Left to Width across, Top to Height down.
  float Height() const { return height_; }
  void SetHeight(float v);
  float Left() const { return left_; }
  void SetLeft(float v);
  float Top() const { return top_; }
  void SetTop(float v);
  float Width() const { return width_; }
  void SetWidth(float v);
  // 0 none, 1 a quarter turn counter-clockwise, 2 a half turn, 3 a quarter
  // turn clockwise; other values none.
  int Rotation() const { return rotation_; }
  void SetRotation(int v);

  // The rectangle in map pixels for a frame (each edge rounded, halves to even).
  TRect Destination(const TRect& frame) const;

  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float height_ = 1;
  float left_ = 0;
  float top_ = 0;
  float width_ = 1;
  std::uint8_t rotation_ = 0;
};

// ---- the mask class registry ------------------------------------------------------------

using TMaskFactory = std::function<std::unique_ptr<TdtpMask>()>;

struct TMaskClassHolder {
  TMaskFactory Factory;
  std::string ClassName;
  bool Listed = false;
};

// Appends a class; a class name already there is not added again.
void RegisterMaskClass(const std::string& className, TMaskFactory factory, bool listed);
template <class T>
void RegisterMaskClass(bool listed) {
  RegisterMaskClass(T().ClassName(), [] { return std::make_unique<T>(); }, listed);
}
// The factory of the class of that exact name; TdtpMask's when none matches.
TMaskFactory FindMaskClass(const std::string& className);
bool IsMaskClassRegistered(const std::string& className);
// The registered classes in registration order.
const std::vector<TMaskClassHolder>& MaskClasses();
