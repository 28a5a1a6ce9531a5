// Placeholders until the FTLE subsystem is written.
#include "ftle/ftle.h"

void InitializeFTLEArray() {
  FatalError("%s is not built yet", __func__);
}
void AdvanceFTLESlides(int) {
  FatalError("%s is not built yet", __func__);
}
void FreeFTLEArrays() {
  FatalError("%s is not built yet", __func__);
}
