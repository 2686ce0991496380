#include "dtp/shapes/dtpStandardShapes.h"

#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpStandardEffects.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpPolygonShape.h"

void RegisterStandardShapes() {
  RegisterStandardEffects();
  RegisterShapeClass<TdtpGroupShape>();
  RegisterShapeClass<TdtpPolygonShape>();
  RegisterShapeClass<TdtpEllipseShape>();
  RegisterShapeClass<TdtpRectangleShape>();
  RegisterShapeClass<TdtpRoundRectShape>();
  RegisterShapeClass<TdtpBitmapShape>();
  RegisterShapeClass<TdtpSnapBitmap>();
  RegisterShapeClass<TdtpExposedMetafile>();
}
