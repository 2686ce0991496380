#include "dtp/effects/dtpStandardEffects.h"

#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpAlphaToColorEffect.h"
#include "dtp/effects/dtpBitmapMask.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/effects/dtpFrameEffect.h"
#include "dtp/effects/dtpGradientEffect.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/effects/dtpTextureEffect.h"

void RegisterStandardEffects() {
  RegisterShapeClass<TdtpEffectShape>();
  // The base class loads unknown names; it is never offered to the user.
  RegisterEffectClass<TdtpEffect>(false);
  RegisterEffectClass<TdtpMaskEffect>(true);
  // Unknown mask names load as the base mask, which only inverts when asked.
  RegisterMaskClass<TdtpMask>(false);
  RegisterMaskClass<TdtpBitmapMask>(true);
  RegisterEffectClass<TdtpBrightContrEffect>(true);
  RegisterEffectClass<TdtpHSLAdjustEffect>(true);
  RegisterEffectClass<TdtpShadowEffect>(true);
  RegisterEffectClass<TdtpFrameEffect>(true);
  RegisterEffectClass<TdtpGradientEffect>(true);
  RegisterEffectClass<TdtpAlphaToColorEffect>(true);
  RegisterEffectClass<TdtpTextureEffect>(true);
}
