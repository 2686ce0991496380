// Shapes and pages as XML elements, and the class registry.
#include <algorithm>
#include <vector>

#include "dtp/document/dtpPage.h"
#include "dtp/document/dtpShape.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/storage/sdXmlDocuments.h"

// ---- registry --------------------------------------------------------------------------

namespace {

struct Registry {
  std::vector<std::pair<std::string, TShapeFactory>> entries;
  Registry() {
    entries.emplace_back("TdtpShape", [] { return std::make_unique<TdtpShape>(); });
    entries.emplace_back("TdtpPage", [] { return std::make_unique<TdtpPage>(); });
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterShapeClass(const std::string& className, TShapeFactory factory) {
  if (IsShapeClassRegistered(className)) return;
  TheRegistry().entries.emplace_back(className, std::move(factory));
}

bool IsShapeClassRegistered(const std::string& className) {
  for (const auto& [name, factory] : TheRegistry().entries)
    if (name == className) return true;
  return false;
}

const TShapeFactory& FindShapeClass(const std::string& className) {
  const auto& entries = TheRegistry().entries;
  for (const auto& [name, factory] : entries)
    if (name == className) return factory;
  return entries.front().second;
}

// ---- shape base -----------------------------------------------------------------------------

namespace {
constexpr const char* kAnchorNames[9] = {"default",  "PosXProp", "PosYProp",  "SizeXProp", "SizeYProp",
                                         "LeftLock", "TopLock",  "RightLock", "BottomLock"};
double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }
}  // namespace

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
    child->WriteAttributeInt("Index", static_cast<int>(i) + 1);
    shapes_[i]->SaveToXml(child);
  }
  if (document_) document_->ShapeSaveAdditionalInfo(const_cast<TdtpShape&>(*this), *node);
}

void TdtpShape::LoadFromXml(TXmlNode* node) {
  Clear();
  if (!node) throw EDtpError(sXmlNodeNotAssigned);
  AllowResize = node->ReadBool("AllowResize", true);
  AllowMove = node->ReadBool("AllowMove", true);
  AllowRotate = node->ReadBool("AllowRotate", true);
  allowSelect_ = node->ReadBool("AllowSelect", true);
  AllowDelete = node->ReadBool("AllowDelete", true);
  AllowEdit = node->ReadBool("AllowEdit", true);
  aspectRatio_ = F(node->ReadFloat("AspectRatio", 0));
  curbs_[0] = F(node->ReadFloat("CurbLeft", 0));
  curbs_[1] = F(node->ReadFloat("CurbTop", 0));
  curbs_[2] = F(node->ReadFloat("CurbRight", 0));
  curbs_[3] = F(node->ReadFloat("CurbBottom", 0));
  if (const TXmlNode* anchors = node->FindChild("Anchors")) {
    anchors_ = 0;
    for (int i = 0; i < 9; ++i)
      if (anchors->ReadBool(kAnchorNames[i], false)) anchors_ |= static_cast<TdtpAnchors>(1u << i);
  }
  Constraints.MinHeight = F(node->ReadFloat("ConstraintMinHeight", 0));
  Constraints.MinWidth = F(node->ReadFloat("ConstraintMinWidth", 0));
  Constraints.MaxHeight = F(node->ReadFloat("ConstraintMaxHeight", 0));
  Constraints.MaxWidth = F(node->ReadFloat("ConstraintMaxWidth", 0));
  SetAngleRaw(F(node->ReadFloat("DocAngle", 0)));
  docLeft_ = F(node->ReadFloat("DocLeft", 0));
  docTop_ = F(node->ReadFloat("DocTop", 0));
  docHeight_ = F(node->ReadFloat("DocHeight", 0));
  docWidth_ = F(node->ReadFloat("DocWidth", 0));
  flipped_ = node->ReadBool("Flipped", false);
  mirrored_ = node->ReadBool("Mirrored", false);
  name_ = node->ReadText("Name", "");
  grouped_ = node->ReadBool("Grouped", false);
  preserveAspect_ = node->ReadBool("PreserveAspect", false);
  SmartHitTest = node->ReadBool("SmartHitTest", false);
  Tag = node->ReadInt("Tag", 0);
  visible_ = node->ReadBool("Visible", false);
  masterAlpha_ = static_cast<std::uint8_t>(std::clamp(node->ReadInt("MasterAlpha", 0), 0, 255));
  UpdateEffectiveCurbs();
  FreeCache();

  std::vector<TXmlNode*> elements;
  node->FindChildren("Shape", elements);
  for (std::size_t i = 0; i < elements.size(); ++i) {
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
  UpdateEffectiveCurbs();
  if (document_) document_->ShapeLoadAdditionalInfo(*this, *node);
}

void TdtpShape::AfterLoad() {
  for (const auto& s : shapes_) s->AfterLoad();
}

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
  if (!node) return;
  node->WriteBool("IsDefaultPage", isDefaultPage_, true);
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
    SetDocWidth(F(node->ReadFloat("PageWidth", 0)));
    SetDocHeight(F(node->ReadFloat("PageHeight", 0)));
    ReadBackgroundElement(*node, "BackgroundImage", *background_);
    BackgroundTiled = node->ReadBool("BackgroundTiled", false);
  }
  thumbnailDirty_ = false;
}
