#pragma once
// Every picture kind, one line each: its name and the handler object that
// holds everything about it (kinds/<name>.cpp). The order is the order of
// PictureKind, of the keyword list and of the tool bar's kinds.
//
// Adding a kind (the README's recipe): write kinds/<name>.cpp with a
// `const KindHandler` (traits, keyword, caption, compute; its command-line
// word and help, its controls and its place on the tool bar or in the Wave
// menu when it has them), and add its line here. The build gathers the file.
#define QM_PICTURE_KINDS(X) \
    X(Star, kStarKind)       \
    X(Chroma, kChromaKind)   \
    X(Double, kDoubleKind)   \
    X(Intra, kIntraKind)     \
    X(Wave, kWaveKind)       \
    X(Inter, kInterKind)     \
    X(Planet, kPlanetKind)   \
    X(Quil, kQuilKind)       \
    X(Ronchi, kRonchiKind)   \
    X(Foucault, kFoucaultKind)
