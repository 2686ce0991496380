#pragma once
// Registers the effect classes (in the order the effect panel lists them)
// and the effect shape class. Call once at start-up before loading: static
// libraries give no guarantee that registering initialisers are linked in.
void RegisterStandardEffects();
