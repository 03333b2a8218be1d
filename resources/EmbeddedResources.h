#pragma once

// Resources built into the program and read from memory.

// IBM Plex Sans Regular as a TrueType file (SIL Open Font License 1.1).
extern const unsigned char embeddedFontData[];
extern const int embeddedFontSize;

// The program's logo: an SVG document whose root has the viewBox "0 0 56 32"; NUL-terminated.
extern const char logoSvg[];
