// The faces the form files name (Tahoma, Arial), or metric-compatible ones
// where they are not installed.
#pragma once

// Registers Wine's Tahoma-compatible face when fontconfig does not know it and
// maps Tahoma and Arial to compatible installed faces. Call once, after the
// application object exists and before the first window.
void InstallFontSubstitutes();
