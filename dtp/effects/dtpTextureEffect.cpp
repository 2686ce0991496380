/*
 * Fills a shape's silhouette with a picture, either repeated as tiles or stretched to the document
 * size. Apply scales the picture into one tile, assembles each bitmap row from wrapped pieces of
 * it and leaves the weighting to ReplaceRun of the base class. The picture lives in an owned
 * resource that has to follow the owner's document, so FollowDocument runs when the shape is set
 * and before drawing, saving and loading.
 */
#include "dtp/effects/dtpTextureEffect.h"

#include <cmath>
#include <new>
#include <vector>

#include "dtp/effects/dtpEffectMath_p.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {
double D(float v) { return static_cast<double>(v); }

// A tile larger than this is no usable tile (a damaged resolution or size).
constexpr long long kMaxTilePixels = 64LL << 20;

// v mod m in 0 ... m - 1.
long long Mod(long long v, long long m) {
  // In C++ the remainder takes the sign of v: -20 % 120 is -20, which the next line raises to 100.
  const long long r = v % m;
  return r < 0 ? r + m : r;
}
}  // namespace

TdtpTextureEffect::TdtpTextureEffect() : texture_(std::make_unique<TdtpBitmapResource>()) {
  // The callback captures this, so the destructor detaches it before the resource goes.
  texture_->OnFileLoaded = [this](TdtpResource&) { Changed(); };
}

TdtpTextureEffect::~TdtpTextureEffect() { texture_->OnFileLoaded = nullptr; }

void TdtpTextureEffect::SetOffsetX(float v) { StoreChanged(offsetX_, v); }
void TdtpTextureEffect::SetOffsetY(float v) { StoreChanged(offsetY_, v); }
void TdtpTextureEffect::SetRenderDpm(float v) { StoreChanged(renderDpm_, v); }
void TdtpTextureEffect::SetTiled(bool v) { StoreChanged(tiled_, v); }

void TdtpTextureEffect::SetShape(TdtpEffectShape* shape) {
  // The base call comes first because FollowDocument reads the new owner through Shape().
  TdtpReplacementEffect::SetShape(shape);
  FollowDocument();
}

void TdtpTextureEffect::FollowDocument() const {
  TdtpDocumentLink* doc = Shape() ? Shape()->Document() : nullptr;
  // Without an owner or document the resource keeps the link it has. Being const, this can also
  // run from SaveToXml; it changes the resource, not the effect's own fields.
  if (doc && texture_->Document() != doc) texture_->SetDocument(doc);
}

void TdtpTextureEffect::Apply(TBitmap32& bitmap) {
  const TBitmap32* source = SourceBitmap(bitmap);
  const TRule rule = MakeRule();
  if (!Shape() || !source || !rule.Active() || bitmap.Empty()) return;
  FollowDocument();
  TdtpEffectShape& owner = *Shape();
  const double s = D(owner.RenderScale());
  try {
    // Locked while used: the resource thread may drop the decoded picture.
    TResourceLock lock(*texture_);
    if (!texture_->IsAssigned()) return;
    const TBitmap32* picture = texture_->Bitmap();
    if (!picture || picture->Empty()) return;
    double a, b, cx, cy;
    if (tiled_) {
      // The tile size in bitmap pixels: 300 picture pixels at renderDpm_ 10 and scale 4 give 120.
      a = picture->Width() * s / D(renderDpm_);
      b = picture->Height() * s / D(renderDpm_);
      // The tile column that falls on bitmap column 0. With s = 4, CurbLeft 2 and offsetX_ 3 it is
      // -20, so the tile's own column 0 lands on bitmap column 20.
      cx = -s * (D(owner.CurbLeft()) + D(offsetX_));
      cy = -s * (D(owner.CurbTop()) + D(offsetY_));
    } else {
      // One copy covers the document area and starts at the curbs. The row loop below still wraps,
      // so bitmap pixels outside that area show the picture repeated.
      a = s * D(owner.DocWidth());
      b = s * D(owner.DocHeight());
      cx = -s * D(owner.CurbLeft());
      cy = -s * D(owner.CurbTop());
    }
    const long long ta = dtpfx::RoundClamped(a), tb = dtpfx::RoundClamped(b);
    // Checked before the tile is allocated. 8192 x 8192 is exactly the limit and still passes.
    if (ta < 1 || tb < 1 || ta * tb > kMaxTilePixels) return;
    // The stretched picture, copied without blending.
    TBitmap32 tile(static_cast<int>(ta), static_cast<int>(tb));
    StretchTransfer(tile, tile.BoundsRect(), tile.BoundsRect(), *picture, picture->BoundsRect(), owner.GetQuality(),
                    dmOpaque);
    // The anchor raised by whole tiles until it is not negative: the same
    // positions modulo the tile.
    const long long ox = Mod(dtpfx::RoundClamped(cx), ta), oy = Mod(dtpfx::RoundClamped(cy), tb);
    const int w = bitmap.Width();
    // Tile and line buffer both exist before the first row is written, so running out of memory
    // for them leaves the bitmap as it was.
    std::vector<TColor32> line(static_cast<std::size_t>(w));
    for (int y = 0; y < bitmap.Height(); ++y) {
      const TColor32* row = tile.ScanLine(static_cast<int>((oy + y) % tb));
      // The first run starts inside the tile, later ones at its column 0: width 300, tile 120 and
      // ox 100 give runs of 20, 120, 120 and 40.
      for (long long x = 0, tx = ox; x < w;) {
        const long long run = std::min<long long>(w - x, ta - tx);
        std::copy(row + tx, row + tx + run, line.begin() + x);
        x += run;
        tx = 0;
      }
      ReplaceRun(rule, source->ScanLine(y), line.data(), bitmap.ScanLine(y), w);
    }
  } catch (const std::exception&) {
    // A picture that cannot be read or held draws no texture; the shape keeps its colours.
  }
}

void TdtpTextureEffect::CollectResources(std::vector<std::string>& names) const {
  texture_->CollectArchiveNames(names);
}

void TdtpTextureEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpReplacementEffect::SaveToXml(node);
  node->WriteFloat("OffsetX", D(offsetX_), 0);
  node->WriteFloat("OffsetY", D(offsetY_), 0);
  node->WriteFloat("RenderDpm", D(renderDpm_), 0);
  node->WriteBool("Tiled", tiled_, false);
  FollowDocument();
  texture_->SaveToXml(node->AddChild("Texture"));
}

void TdtpTextureEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpReplacementEffect::LoadFromXml(node);
  offsetX_ = dtpfx::ToSingle(node->ReadFloat("OffsetX", 0));
  offsetY_ = dtpfx::ToSingle(node->ReadFloat("OffsetY", 0));
  renderDpm_ = dtpfx::ToSingle(node->ReadFloat("RenderDpm", 0));
  tiled_ = node->ReadBool("Tiled", false);
  FollowDocument();
  if (TXmlNode* texture = node->FindChild("Texture")) {
    // Reading is no change of the picture.
    auto keep = std::move(texture_->OnFileLoaded);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    texture_->OnFileLoaded = nullptr;
    try {
      texture_->LoadFromXml(texture);
    } catch (...) {
      // The callback is restored on failure too; otherwise later picture loads would no longer
      // reach Changed().
      texture_->OnFileLoaded = std::move(keep);
      throw;
    }
    texture_->OnFileLoaded = std::move(keep);
  } else {
    // Without a stored texture, a picture from before the load must not remain.
    texture_->Clear();
  }
}
