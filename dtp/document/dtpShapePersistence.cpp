// Shapes and pages as XML elements, and the class registry.
#include <algorithm>
#include <vector>

#include "dtp/document/dtpPage.h"
#include "dtp/document/dtpShape.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/storage/sdXmlDocuments.h"

// ---- registry --------------------------------------------------------------------------

namespace {

// Turns shapes and pages into XML elements and back, and keeps the table that maps a stored class
// name to the factory making that class. Saving writes a shape's own keys and then one nested
// "Shape" element per child. Loading empties the shape, reads its keys in one pass, then makes
// each child from its class name and lets it read its own element. Copying a shape and saving it
// to text or a stream use the same pair of methods, so a key must be added to both sides.
struct Registry {
  std::vector<std::pair<std::string, TShapeFactory>> entries;
  Registry() {
    entries.emplace_back("TdtpShape", [] { return std::make_unique<TdtpShape>(); });
    entries.emplace_back("TdtpPage", [] { return std::make_unique<TdtpPage>(); });
  }
};

// The table is built at the first call, so classes may register from static initialisers in other
// files, whatever order those run in.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterShapeClass(const std::string& className, TShapeFactory factory) {
  // The first factory registered under a name stays; a second one for the same name is ignored.
  if (IsShapeClassRegistered(className)) return;
  TheRegistry().entries.emplace_back(className, std::move(factory));
}

bool IsShapeClassRegistered(const std::string& className) {
  for (const auto& [name, factory] : TheRegistry().entries)
    if (name == className) return true;
  return false;
}

// An empty or unknown name gets the first entry, the plain TdtpShape, so the constructor must keep
// adding that one first. The result refers into the vector: call it before another class is
// registered, as that may move the entries.
const TShapeFactory& FindShapeClass(const std::string& className) {
  const auto& entries = TheRegistry().entries;
  for (const auto& [name, factory] : entries)
    if (name == className) return factory;
  return entries.front().second;
}

// ---- shape base -----------------------------------------------------------------------------

namespace {
// Position i names bit i of TdtpAnchor. Saving and loading both go by this position, so the order
// must follow the enum.
constexpr const char* kAnchorNames[9] = {"default",  "PosXProp", "PosYProp",  "SizeXProp", "SizeYProp",
                                         "LeftLock", "TopLock",  "RightLock", "BottomLock"};
// The XML side works in double and the shape in float; widening a float and narrowing it again
// gives the same value.
double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }
}  // namespace

// The last argument of each write is the key's default, and LoadFromXml must fall back to the same
// value when the key is missing. These are not always the values of a new shape: Visible,
// SmartHitTest and MasterAlpha default to false, false and 0 here, while a new shape starts with
// true, true and 255.
void TdtpShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  node->WriteText("ClassName", ClassName(), "");
  node->WriteBool("AllowResize", AllowResize, true);
  node->WriteBool("AllowMove", AllowMove, true);
  node->WriteBool("AllowRotate", AllowRotate, true);
  node->WriteBool("AllowSelect", allowSelect_, true);
  node->WriteBool("AllowDelete", AllowDelete, true);
  node->WriteBool("AllowEdit", AllowEdit, true);
  TXmlNode* anchors = node->ChildOrNew("Anchors");
  // A new shape's anchors are 1 + 32 + 64 = 97, bits 0, 5 and 6, so default, LeftLock and TopLock
  // are written as true.
  for (int i = 0; i < 9; ++i) anchors->WriteBool(kAnchorNames[i], (anchors_ >> i) & 1, false);
  node->WriteFloat("AspectRatio", D(aspectRatio_), 0);
  node->WriteFloat("CurbLeft", D(curbs_[0]), 0);
  node->WriteFloat("CurbTop", D(curbs_[1]), 0);
  node->WriteFloat("CurbRight", D(curbs_[2]), 0);
  node->WriteFloat("CurbBottom", D(curbs_[3]), 0);
  node->WriteFloat("ConstraintMinHeight", D(Constraints.MinHeight), 0);
  node->WriteFloat("ConstraintMinWidth", D(Constraints.MinWidth), 0);
  node->WriteFloat("ConstraintMaxHeight", D(Constraints.MaxHeight), 0);
  node->WriteFloat("ConstraintMaxWidth", D(Constraints.MaxWidth), 0);
  node->WriteFloat("DocAngle", D(docAngle_), 0);
  node->WriteFloat("DocLeft", D(docLeft_), 0);
  node->WriteFloat("DocTop", D(docTop_), 0);
  node->WriteFloat("DocHeight", D(docHeight_), 0);
  node->WriteFloat("DocWidth", D(docWidth_), 0);
  node->WriteBool("Flipped", flipped_, false);
  node->WriteBool("Grouped", grouped_, false);
  node->WriteBool("Mirrored", mirrored_, false);
  node->WriteText("Name", name_, "");
  node->WriteBool("PreserveAspect", preserveAspect_, false);
  node->WriteBool("SmartHitTest", SmartHitTest, false);
  node->WriteInt("Tag", Tag, 0);
  node->WriteBool("Visible", visible_, false);
  node->WriteHexInt("MasterAlpha", masterAlpha_, 2, 0);
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    TXmlNode* child = node->AddChild("Shape");
    // Index counts from 1 and is not read back by LoadFromXml, which takes the children in the
    // order of their elements.
    child->WriteAttributeInt("Index", static_cast<int>(i) + 1);
    shapes_[i]->SaveToXml(child);
  }
  if (document_) document_->ShapeSaveAdditionalInfo(const_cast<TdtpShape&>(*this), *node);
}

namespace {

// A shape's keys, found in one pass over its element's children (every
// page holds hundreds of shapes, each read through some thirty keys).
enum ShapeKey {
  // These values index the array FindChildren fills, so they must stand in exactly the order of
  // the names in ShapeKeys. A new key goes to the same place in both, before kShapeKeyCount, which
  // sizes the array.
  kAllowResize, kAllowMove, kAllowRotate, kAllowSelect, kAllowDelete, kAllowEdit, kAspectRatio, kCurbLeft,
  kCurbTop, kCurbRight, kCurbBottom, kAnchors, kConstraintMinHeight, kConstraintMinWidth, kConstraintMaxHeight,
  kConstraintMaxWidth, kDocAngle, kDocLeft, kDocTop, kDocHeight, kDocWidth, kFlipped, kMirrored, kName, kGrouped,
  kPreserveAspect, kSmartHitTest, kTag, kVisible, kMasterAlpha, kShapeKeyCount
};
const TXmlKeyTable& ShapeKeys() {
  static const TXmlKeyTable keys{"AllowResize", "AllowMove", "AllowRotate", "AllowSelect", "AllowDelete",
                                 "AllowEdit", "AspectRatio", "CurbLeft", "CurbTop", "CurbRight", "CurbBottom",
                                 "Anchors", "ConstraintMinHeight", "ConstraintMinWidth", "ConstraintMaxHeight",
                                 "ConstraintMaxWidth", "DocAngle", "DocLeft", "DocTop", "DocHeight", "DocWidth",
                                 "Flipped", "Mirrored", "Name", "Grouped", "PreserveAspect", "SmartHitTest", "Tag",
                                 "Visible", "MasterAlpha"};
  return keys;
}
const TXmlKeyTable& AnchorKeys() {
  static const TXmlKeyTable keys{kAnchorNames[0], kAnchorNames[1], kAnchorNames[2], kAnchorNames[3], kAnchorNames[4],
                                 kAnchorNames[5], kAnchorNames[6], kAnchorNames[7], kAnchorNames[8]};
  return keys;
}

// The typed readers' conversions, on a child already found.
bool BoolOf(const TXmlNode* c, bool fallback) { return c ? c->ValueAsBool(fallback) : fallback; }
float FloatOf(const TXmlNode* c, double fallback) { return F(c ? c->ValueAsFloat(fallback) : fallback); }
int IntOf(const TXmlNode* c, int fallback) { return c ? c->ValueAsInt(fallback) : fallback; }

}  // namespace

// Fields are stored directly and not through their setters, so what the setters would derive has
// to be brought up to date here: the cosine and sine, the effective curbs and the cache. ClassName
// is not read, since the object already exists; the parent reads it to choose the factory.
void TdtpShape::LoadFromXml(TXmlNode* node) {
  Clear();
  if (!node) throw EDtpError(sXmlNodeNotAssigned);
  const TXmlNode* k[kShapeKeyCount];
  node->FindChildren(ShapeKeys(), k);
  AllowResize = BoolOf(k[kAllowResize], true);
  AllowMove = BoolOf(k[kAllowMove], true);
  AllowRotate = BoolOf(k[kAllowRotate], true);
  allowSelect_ = BoolOf(k[kAllowSelect], true);
  AllowDelete = BoolOf(k[kAllowDelete], true);
  AllowEdit = BoolOf(k[kAllowEdit], true);
  aspectRatio_ = FloatOf(k[kAspectRatio], 0);
  curbs_[0] = FloatOf(k[kCurbLeft], 0);
  curbs_[1] = FloatOf(k[kCurbTop], 0);
  curbs_[2] = FloatOf(k[kCurbRight], 0);
  curbs_[3] = FloatOf(k[kCurbBottom], 0);
  // Without an Anchors element the shape keeps the anchors it has; with one, they are built up
  // from zero and a missing name means a cleared bit.
  if (const TXmlNode* anchors = k[kAnchors]) {
    const TXmlNode* a[9];
    anchors->FindChildren(AnchorKeys(), a);
    anchors_ = 0;
    for (int i = 0; i < 9; ++i)
      if (BoolOf(a[i], false)) anchors_ |= static_cast<TdtpAnchors>(1u << i);
  }
  Constraints.MinHeight = FloatOf(k[kConstraintMinHeight], 0);
  Constraints.MinWidth = FloatOf(k[kConstraintMinWidth], 0);
  Constraints.MaxHeight = FloatOf(k[kConstraintMaxHeight], 0);
  Constraints.MaxWidth = FloatOf(k[kConstraintMaxWidth], 0);
  SetAngleRaw(FloatOf(k[kDocAngle], 0));
  docLeft_ = FloatOf(k[kDocLeft], 0);
  docTop_ = FloatOf(k[kDocTop], 0);
  docHeight_ = FloatOf(k[kDocHeight], 0);
  docWidth_ = FloatOf(k[kDocWidth], 0);
  flipped_ = BoolOf(k[kFlipped], false);
  mirrored_ = BoolOf(k[kMirrored], false);
  name_ = k[kName] ? k[kName]->ValueText() : std::string();
  grouped_ = BoolOf(k[kGrouped], false);
  preserveAspect_ = BoolOf(k[kPreserveAspect], false);
  SmartHitTest = BoolOf(k[kSmartHitTest], false);
  Tag = IntOf(k[kTag], 0);
  visible_ = BoolOf(k[kVisible], false);
  // Clamped before the cast, because a stored 300 would otherwise wrap to 44 instead of becoming
  // 255.
  masterAlpha_ = static_cast<std::uint8_t>(std::clamp(IntOf(k[kMasterAlpha], 0), 0, 255));
  UpdateEffectiveCurbs();
  FreeCache();

  std::vector<TXmlNode*> elements;
  node->FindChildren("Shape", elements);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Clear can leave children standing, up to and including the last Internal one. Element i is
    // then read into the child already at position i, and a new child is made only where there is
    // none.
    TdtpShape* child = GetShape(static_cast<int>(i));
    if (!child) {
      const std::string className = elements[i]->ReadText("ClassName", "");
      AddShape(FindShapeClass(className)());
      child = GetShape(ShapeCount() - 1);
    }
    try {
      child->LoadFromXml(elements[i]);
    } catch (const std::exception& e) {
      // One damaged shape does not stop the rest of the page from loading.
      ReportError(e.what());
      DeleteShape(ShapeCount() - 1);
    }
  }
  // Computed again because the effective curbs include the children's margins, and the children
  // have only now been read.
  UpdateEffectiveCurbs();
  if (document_) document_->ShapeLoadAdditionalInfo(*this, *node);
}

// An override has to call this one, or the shapes below it are not reached.
void TdtpShape::AfterLoad() {
  for (const auto& s : shapes_) s->AfterLoad();
}

// The target keeps its own class and takes over the keys and children it can read. Event handlers
// have no place in the XML, so they are copied separately afterwards.
void TdtpShape::Assign(const TdtpShape& source) {
  TsdXmlDocument xml("Shape");
  xml.WriteDefaults = false;
  source.SaveToXml(xml.Root());
  LoadFromXml(xml.Root());
  AssignEvents(source);
}

void TdtpShape::SaveToStream(TStream64& stream) const {
  TsdXmlDocument xml("Shape");
  xml.WriteDefaults = false;
  SaveToXml(xml.Root());
  xml.SaveToStream(stream);
}

std::string TdtpShape::SaveToText() const {
  TsdXmlDocument xml("Shape");
  xml.WriteDefaults = false;
  SaveToXml(xml.Root());
  return xml.SaveToText();
}

// ---- page -------------------------------------------------------------------------------------

void TdtpPage::SaveToXml(TXmlNode* node) const {
  // Checked here as well as in the base, because the page's own keys are written before the base
  // is called.
  if (!node) return;
  node->WriteBool("IsDefaultPage", isDefaultPage_, true);
  // A default page stores only the flag and the base's keys, so its margins, grid, colours and
  // background are not saved.
  if (!isDefaultPage_) {
    node->WriteFloat("MarginLeft", D(MarginLeft), 0);
    node->WriteFloat("MarginTop", D(MarginTop), 0);
    node->WriteFloat("MarginRight", D(MarginRight), 0);
    node->WriteFloat("MarginBottom", D(MarginBottom), 0);
    node->WriteFloat("GridSize", D(GridSize), 0);
    node->WriteColor("GridColor", GridColor, clBlack);
    node->WriteColor("PageColor", PageColor, clWhite);
    node->WriteFloat("PageWidth", D(DocWidth()), 0);
    node->WriteFloat("PageHeight", D(DocHeight()), 0);
    WriteBackgroundElement(*node, "BackgroundImage", *background_);
    node->WriteBool("BackgroundTiled", BackgroundTiled, false);
  }
  TdtpShape::SaveToXml(node);
}

void TdtpPage::LoadFromXml(TXmlNode* node) {
  // The base comes first: it throws for a missing node, which keeps the reads below from using
  // one, and it sets the stored size that PageWidth and PageHeight then replace.
  TdtpShape::LoadFromXml(node);
  isDefaultPage_ = node->ReadBool("IsDefaultPage", true);
  if (!isDefaultPage_) {
    MarginLeft = F(node->ReadFloat("MarginLeft", 0));
    MarginTop = F(node->ReadFloat("MarginTop", 0));
    MarginRight = F(node->ReadFloat("MarginRight", 0));
    MarginBottom = F(node->ReadFloat("MarginBottom", 0));
    GridSize = F(node->ReadFloat("GridSize", 0));
    GridColor = node->ReadColor("GridColor", clBlack);
    PageColor = node->ReadColor("PageColor", clWhite);
    // The size goes through the virtual setters here, unlike the base's direct store, so their
    // side effects do happen during loading.
    SetDocWidth(F(node->ReadFloat("PageWidth", 0)));
    SetDocHeight(F(node->ReadFloat("PageHeight", 0)));
    ReadBackgroundElement(*node, "BackgroundImage", *background_);
    BackgroundTiled = node->ReadBool("BackgroundTiled", false);
  }
  // Stands last so that the flag ends up false whatever the setters above did to it.
  thumbnailDirty_ = false;
}
