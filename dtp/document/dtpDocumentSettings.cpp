// The document settings element (the index stream of a document file holds it).
#include "dtp/document/dtpDocument.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {
double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }
// An enumeration ordinal; one outside 0 … last reads as the default 0.
template <class T>
T Ordinal(const TXmlNode& node, const char* name, int last) {
  // A missing element reads as 0 too, so the enumerator with ordinal 0 is the fallback for both
  // cases.
  const int v = node.ReadInt(name, 0);
  return static_cast<T>(v >= 0 && v <= last ? v : 0);
}
}  // namespace

// Writes the settings that ReadSettings takes back under the same names. The last argument of each
// value is its default, and a value equal to it is left out; where the reader's fallback differs,
// changing either side alters what files mean.
void TdtpDocument::WriteSettings(TXmlNode* node) {
  if (!node) return;
  node->WriteHexInt("HandleColor", static_cast<int>(handleColor_), 8, 0);
  node->WriteHexInt("HandleEdgeColor", static_cast<int>(handleEdgeColor_), 8, 0);
  node->WriteInt("HotzoneScrolling", HotzoneScrolling, 0);
  node->WriteInt("StretchFilter", Quality(), 0);
  node->WriteBool("ReadOnly", readOnly_, false);
  node->WriteFloat("RenderDpm", D(RenderDpm()), 0);
  node->WriteFloat("ScreenDpm", D(ScreenDpm()), 0);
  node->WriteBool("StoreThumbnails", StoreThumbnails, true);
  // The default here is false although new documents show margins, so a true is written out and a
  // missing element reads as hidden.
  node->WriteBool("ShowMargins", showMargins_, false);
  node->WriteBool("SnapToGrid", SnapToGrid, false);
  node->WriteFloat("StepAngle", D(StepAngle), 0);
  node->WriteInt("ViewStyle", viewStyle_, 0);
  // With 0 as the default, the usual width of 46 is written out, and files do not depend on the
  // reader's fallback.
  node->WriteFloat("DefaultPageWidth", D(defaultPageWidth_), 0);
  node->WriteFloat("DefaultPageHeight", D(defaultPageHeight_), 0);
  node->WriteFloat("DefaultMarginLeft", D(defaultMargins_[0]), 0);
  node->WriteFloat("DefaultMarginTop", D(defaultMargins_[1]), 0);
  node->WriteFloat("DefaultMarginRight", D(defaultMargins_[2]), 0);
  node->WriteFloat("DefaultMarginBottom", D(defaultMargins_[3]), 0);
  node->WriteFloat("DefaultGridSize", D(defaultGridSize_), 0);
  node->WriteColor("DefaultGridColor", defaultGridColor_, clBlack);
  node->WriteColor("DefaultPageColor", defaultPageColor_, clWhite);
  WriteBackgroundElement(*node, "DefaultBgrImage", *defaultBackground_);
  node->WriteBool("DefaultBgrTiled", defaultBackgroundTiled_, false);
  node->WriteInt("ThumbnailWidth", thumbnailWidth_, 0);
  node->WriteInt("ThumbnailHeight", thumbnailHeight_, 0);
  // Runs last, so a handler adds its own data to a node that already holds the settings.
  if (OnSaveAdditionalInfo) OnSaveAdditionalInfo(*this, *node);
}

void TdtpDocument::ReadSettings(TXmlNode* node) {
  if (!node) return;
  handleColor_ = static_cast<TColor>(node->ReadInt("HandleColor", 0));
  handleEdgeColor_ = static_cast<TColor>(node->ReadInt("HandleEdgeColor", 0));
  // The last argument is the highest ordinal accepted; an enumeration that grows needs a new limit
  // here.
  HotzoneScrolling = Ordinal<TdtpHZScrollingType>(*node, "HotzoneScrolling", hzsWhenMouseDown);
  SetQuality(Ordinal<TStretchFilter>(*node, "StretchFilter", sfCosine));
  readOnly_ = node->ReadBool("ReadOnly", false);
  SetRenderDpm(F(node->ReadFloat("RenderDpm", kDefaultDpm)));
  SetScreenDpm(F(node->ReadFloat("ScreenDpm", kDefaultDpm)));
  StoreThumbnails = node->ReadBool("StoreThumbnails", true);
  showMargins_ = node->ReadBool("ShowMargins", false);
  SnapToGrid = node->ReadBool("SnapToGrid", false);
  StepAngle = F(node->ReadFloat("StepAngle", 0));
  viewStyle_ = Ordinal<TdtpViewStyle>(*node, "ViewStyle", vsNormal);
  // The page defaults go straight to the fields, not through the setters, so existing pages are
  // not resized by reading them.
  defaultPageWidth_ = F(node->ReadFloat("DefaultPageWidth", 46));
  defaultPageHeight_ = F(node->ReadFloat("DefaultPageHeight", 160));
  defaultMargins_[0] = F(node->ReadFloat("DefaultMarginLeft", 20));
  defaultMargins_[1] = F(node->ReadFloat("DefaultMarginTop", 5));
  defaultMargins_[2] = F(node->ReadFloat("DefaultMarginRight", 20));
  defaultMargins_[3] = F(node->ReadFloat("DefaultMarginBottom", 5));
  defaultGridSize_ = F(node->ReadFloat("DefaultGridSize", 2.5));
  defaultGridColor_ = node->ReadColor("DefaultGridColor", clBlack);
  defaultPageColor_ = node->ReadColor("DefaultPageColor", clWhite);
  // The picture is read into the existing resource object, which keeps its link to the document.
  ReadBackgroundElement(*node, "DefaultBgrImage", *defaultBackground_);
  defaultBackgroundTiled_ = node->ReadBool("DefaultBgrTiled", false);
  thumbnailWidth_ = node->ReadInt("ThumbnailWidth", 80);
  thumbnailHeight_ = node->ReadInt("ThumbnailHeight", 60);
  // Called once the fields are filled, so a handler can rely on the restored settings.
  if (OnLoadAdditionalInfo) OnLoadAdditionalInfo(*this, *node);
  // The fields were set without their own repaints, so one at the end covers them together.
  Repaint();
}
