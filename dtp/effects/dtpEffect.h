#pragma once
// TdtpEffect: a small object owned by an effect shape that changes the
// shape's rendered bitmap in place in the post stage of rendering; and the
// process-wide registry of effect classes by stored class name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dtp/base/TBitmap32.h"

class TdtpEffectShape;
class TXmlNode;

// Effect sources: the working bitmap, the owner's rendering before any
// effect, or (n >= 0) the kept result of the owner's effect n.
inline constexpr int kSourceWorking = -2;
inline constexpr int kSourceOriginal = -1;

class TdtpEffect {
 public:
  TdtpEffect() = default;
  virtual ~TdtpEffect() = default;
  TdtpEffect(const TdtpEffect&) = delete;
  TdtpEffect& operator=(const TdtpEffect&) = delete;

  // The stored class name; the registry finds the class by it.
  virtual std::string ClassName() const { return "TdtpEffect"; }
  // The name shown to the user: the class name without "Tdtp" and "Effect".
  virtual std::string DisplayName() const;

  // Copies the source's values through XML (class-specific keys included).
  void Assign(const TdtpEffect& source);

  // The owner's Invalidate and clearing of its parent's cache; nothing without owner.
  virtual void InvalidateOwner();
  // Changes the bitmap; the base draws nothing.
  virtual void Apply(TBitmap32& /*bitmap*/) {}
  // Recomputes derived data (tables) from the properties.
  virtual void Update() {}
  virtual void SetShape(TdtpEffectShape* shape) { shape_ = shape; }
  TdtpEffectShape* Shape() const { return shape_; }
  // Enlarges the owner's margins (mm) for what the effect draws outside the shape.
  virtual void AdjustCurbs(float& /*l*/, float& /*t*/, float& /*r*/, float& /*b*/) const {}
  // Adds the names of the document resources the effect uses.
  virtual void CollectResources(std::vector<std::string>& /*names*/) const {}
  // Writes "ClassName", "Enabled", "Source"; subclasses add their keys after.
  virtual void SaveToXml(TXmlNode* node) const;
  virtual void LoadFromXml(TXmlNode* node);
  // ClearCache, effective curbs and Invalidate on the owner; nothing without owner.
  virtual void RerenderOwner();

  bool Enabled() const { return enabled_; }
  // Re-renders the owner only: no Update, no owner Changed.
  void SetEnabled(bool b);
  int Source() const { return source_; }
  void SetSource(int s);
  // Update, RerenderOwner, then the owner's Changed: every property setter
  // calls it after storing a changed value.
  void Changed();
  // Stores v in a property's field and reports it through Changed; nothing
  // when the value is unchanged.
  template <class T>
  void StoreChanged(T& field, T v) {
    if (v == field) return;
    field = v;
    Changed();
  }
  // Lets the next undo record merge with the last (slider changes).
  void AllowUndoMergeOnOwner();

  // Set by the owner's effect chain while a later effect reads this one's result.
  bool KeepResult = false;
  std::unique_ptr<TBitmap32> KeptResult;

 private:
  bool enabled_ = true;
  TdtpEffectShape* shape_ = nullptr;
  int source_ = kSourceWorking;
};

// ---- the effect class registry --------------------------------------------------

using TEffectFactory = std::function<std::unique_ptr<TdtpEffect>()>;

struct TEffectClassHolder {
  TEffectFactory Factory;
  std::string ClassName;
  bool Listed = false;  // offered to the user
};

// Appends a class; a class name already there is not added again.
void RegisterEffectClass(const std::string& className, TEffectFactory factory, bool listed);
template <class T>
void RegisterEffectClass(bool listed) {
  RegisterEffectClass(T().ClassName(), [] { return std::make_unique<T>(); }, listed);
}
// The factory of the first class of that exact name; TdtpEffect's (an inert
// effect) when none matches.
TEffectFactory FindEffectClass(const std::string& className);
bool IsEffectClassRegistered(const std::string& className);

struct TEffectListItem {
  std::string DisplayName;
  std::string ClassName;
};
// The listed classes in registration order, as the effect panel offers them.
std::vector<TEffectListItem> ListEffectClasses();
