#pragma once
// The window's GLSL sources. Each is a body without a version line: the
// renderer puts "#version 300 es" (OpenGL ES 3.0, WebGL 2) or "#version 330
// core" and any defines in front, so the same text serves both.
namespace eng::window::shaders {

// Meshes: per-vertex position, normal, uv, colour; per-instance model
// matrix, colour, emission and surface values. SKINNED turns on the skin
// hook (joint indices and weights, uBones); SHADOW strips it to depth.
extern const char* const kMeshVertex;
// Lit surfaces: sun with its shadow map, hemisphere ambient, point and spot
// lights, specular, fog; writes linear light times exposure, or the finished
// picture when uInlineTonemap is set (the low preset draws straight to the screen).
extern const char* const kMeshFragment;
extern const char* const kDepthFragment;

// Streamed geometry (lines, beams, particles, UI): position, uv, colour.
extern const char* const kFlatVertex;
// Textured, tinted; beams scroll; soft particles fade into the depth behind;
// UI panels with a corner radius get rounded by distance to their edge.
extern const char* const kFlatFragment;

// A full-screen triangle from gl_VertexID.
extern const char* const kScreenVertex;
extern const char* const kSkyFragment;
// Bloom: the bright part at a quarter of the size, then blurred down and added back up.
extern const char* const kBrightFragment;
extern const char* const kDownFragment;
extern const char* const kUpFragment;
// Tone mapping of the lit picture and its glow to display colours, with
// edge smoothing (FXAA) on the way when asked.
extern const char* const kCompositeFragment;

} // namespace eng::window::shaders
