/*
 * Hands the shape classes to the registry from one function. Naming each class as a template
 * argument also ties its code into the link. The shared base TdtpTextBaseShape is not listed; a
 * further shape kind needs its header above and its own line below.
 */
#include "dtp/shapes/dtpStandardShapes.h"

#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpStandardEffects.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpFreehandShape.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpPolygonText.h"
#include "dtp/shapes/dtpProjectiveText.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/dtpWavyText.h"
#include "dtp/shapes/dtpPolygonShape.h"

void RegisterStandardShapes() {
  RegisterStandardEffects();
  RegisterShapeClass<TdtpGroupShape>();
  RegisterShapeClass<TdtpPolygonShape>();
  RegisterShapeClass<TdtpEllipseShape>();
  RegisterShapeClass<TdtpRectangleShape>();
  RegisterShapeClass<TdtpRoundRectShape>();
  RegisterShapeClass<TdtpLineShape>();
  RegisterShapeClass<TdtpFreehandShape>();
  RegisterShapeClass<TdtpTextShape>();
  RegisterShapeClass<TdtpMemoShape>();
  RegisterShapeClass<TdtpPolygonText>();
  RegisterShapeClass<TdtpCurvedText>();
  RegisterShapeClass<TdtpWavyText>();
  // Derives from TdtpPolygonText but needs its own entry, as it reports a ClassName of its own.
  RegisterShapeClass<TdtpProjectiveText>();
  RegisterShapeClass<TdtpBitmapShape>();
  RegisterShapeClass<TdtpSnapBitmap>();
  RegisterShapeClass<TdtpExposedMetafile>();
}
