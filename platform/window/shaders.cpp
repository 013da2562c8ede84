/*
 * Holds the GLSL for a frame's path from geometry to display colours. The mesh, flat and sky
 * stages write linear light times exposure; the bright, down and up stages turn that into a
 * blurred glow, and the composite stage adds it back and tone maps the sum. With uInlineTonemap at
 * 1 the scene stages apply the curve themselves, so their result must not go through the composite
 * stage, which would apply it again. The tone curve is repeated in four fragment sources and
 * inverted in a fifth function, untonemap, so its constants have to change together. Stages link
 * by the names and types of their in and out variables.
 */
#include "platform/window/shaders.h"

namespace eng::window::shaders {

// Skinning happens in model space, before the instance matrix. The four weights must add up to 1,
// because world.xyz is used without a division by w, and joint indices must stay within 0 to 63.
// For the normal, an axis scaled by 2 is divided by 4 and multiplied by 2, which gives the 1/2 the
// inverse transpose asks for; the 1e-8 floor avoids dividing by zero on a collapsed axis.
// vShadowPos also skips the division by w, so uShadowViewProj has to be orthographic. The rank
// nudge is multiplied by w to survive the perspective divide: rank 2 moves normalized depth by
// 8e-6 at any distance.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
layout(location = 8) in vec4 aTint;
layout(location = 9) in vec4 aEmission; // rgb emission, a: 1 lit, 0 unlit
layout(location = 10) in vec4 aSurface; // metallic, glossiness, depth rank, unused
uniform mat4 uViewProj;

// The skin hook: a skinned mesh brings joint indices and weights per vertex
// and the renderer sets uBones (joint world matrix times inverse bind pose).
#ifdef SKINNED
layout(location = 11) in vec4 aJoints;
layout(location = 12) in vec4 aWeights;
uniform mat4 uBones[64];
mat4 skinMatrix() {
    return uBones[int(aJoints.x)] * aWeights.x + uBones[int(aJoints.y)] * aWeights.y +
           uBones[int(aJoints.z)] * aWeights.z + uBones[int(aJoints.w)] * aWeights.w;
}
#else
mat4 skinMatrix() { return mat4(1.0); }
#endif

#ifndef SHADOW
uniform mat4 uShadowViewProj;
uniform float uShadowNormalBias;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUV;
out vec4 vColor;
out vec4 vEmission;
out vec2 vSurface;
out vec3 vShadowPos;
#endif

void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    mat4 skin = skinMatrix();
    vec4 world = model * (skin * vec4(aPos, 1.0));
    gl_Position = uViewProj * world;
#ifndef SHADOW
    // Normals by the inverse transpose of a rotation and scale: divide by
    // the squared scale of each axis, then rotate and scale back.
    mat3 m = mat3(model) * mat3(skin);
    vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
    vec3 n = normalize(m * (aNormal / max(s2, vec3(1e-8))));
    vWorld = world.xyz;
    vNormal = n;
    vUV = aUV;
    vColor = aColor * aTint;
    vEmission = aEmission;
    vSurface = aSurface.xy;
    vShadowPos = (uShadowViewProj * vec4(world.xyz + n * uShadowNormalBias, 1.0)).xyz * 0.5 + 0.5;
    // Flat pieces lying on each other: a higher rank is nudged toward the
    // camera, so the smaller patch shows on the larger one without fighting.
    gl_Position.z -= aSurface.z * 4e-6 * gl_Position.w;
#endif
}
)";

// Texture and tint are multiplied before conversion to linear. Unlit surfaces skip the light sums
// but still get emission, fog and exposure. Points outside the shadow map count as sunlit, and the
// 0.0015 depth bias keeps surfaces from shadowing themselves. The lamps add diffuse light and no
// highlight; their falloff reaches zero at the range, and at half of it is (1 - 0.25) squared,
// about 0.56. The -1.5 test tells a point light's -2 from a real cosine, which is never below -1.
// Additive surfaces fade out in fog instead of blending to its colour, which would add the fog a
// second time.
const char* const kMeshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
in vec4 vColor;
in vec4 vEmission;
in vec2 vSurface;
in vec3 vShadowPos;
uniform sampler2D uTex;
uniform highp sampler2DShadow uShadowMap;
uniform int uShadowTaps; // 0 no shadow, 1 one filtered tap, 4 four (a wider, softer edge)
uniform vec2 uShadowTexel;
uniform vec3 uSunDir;    // toward the sun
uniform vec3 uSunColor;  // colour times intensity, linear
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform int uLightCount;
uniform vec4 uLightPos[8];   // xyz position, w range
uniform vec4 uLightColor[8]; // rgb colour times intensity, w cosine of a spot's half angle (-2 point)
uniform vec3 uLightDir[8];   // where a spot shines
uniform vec3 uCamPos;
uniform vec4 uFog;           // linear colour, density per metre
uniform float uExposure;
uniform int uInlineTonemap;
uniform int uAdditive;
out vec4 fragColor;

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 tonemap(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

float sunShadow() {
    if (uShadowTaps == 0) return 1.0;
    vec3 p = vShadowPos;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    p.z -= 0.0015;
    if (uShadowTaps == 1) return texture(uShadowMap, p);
    // Each filtered tap blends four texels; four of them 1.5 texels apart
    // cover a 4 x 4 neighbourhood with a smooth falloff.
    vec2 d = uShadowTexel * 0.75;
    return 0.25 * (texture(uShadowMap, vec3(p.xy + vec2(-d.x, -d.y), p.z)) +
                   texture(uShadowMap, vec3(p.xy + vec2(d.x, -d.y), p.z)) +
                   texture(uShadowMap, vec3(p.xy + vec2(-d.x, d.y), p.z)) +
                   texture(uShadowMap, vec3(p.xy + vec2(d.x, d.y), p.z)));
}

void main() {
    vec4 tex = texture(uTex, vUV);
    vec4 base = vec4(toLinear(tex.rgb * vColor.rgb), tex.a * vColor.a);
    vec3 c = base.rgb;
    if (vEmission.a > 0.5) {
        vec3 n = normalize(vNormal);
        vec3 v = normalize(uCamPos - vWorld);
        float metallic = clamp(vSurface.x, 0.0, 1.0);
        float gloss = clamp(vSurface.y, 0.0, 1.0);
        vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
        float shadow = sunShadow();
        float ndl = max(dot(n, uSunDir), 0.0);
        vec3 diffuse = uSunColor * ndl * shadow;
        vec3 h = normalize(uSunDir + v);
        float power = exp2(3.0 + gloss * 8.0);
        vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
        vec3 spec = uSunColor * f0 * pow(max(dot(n, h), 0.0), power) * (power + 8.0) / 25.0 *
                    ndl * shadow * (0.25 + gloss);
        for (int i = 0; i < 8; ++i) {
            if (i >= uLightCount) break;
            vec3 d = uLightPos[i].xyz - vWorld;
            float dist = length(d);
            vec3 l = d / max(dist, 0.0001);
            float x = clamp(dist / max(uLightPos[i].w, 0.0001), 0.0, 1.0);
            float att = (1.0 - x * x) * (1.0 - x * x);
            if (uLightColor[i].w > -1.5)
                att *= smoothstep(uLightColor[i].w, uLightColor[i].w + 0.05, dot(-l, uLightDir[i]));
            diffuse += uLightColor[i].rgb * max(dot(n, l), 0.0) * att;
        }
        c = base.rgb * (ambient * (1.0 - metallic * 0.6) + diffuse * (1.0 - metallic * 0.5)) + spec;
    }
    c += toLinear(vEmission.rgb);
    float fd = length(vWorld - uCamPos) * uFog.w;
    float fog = 1.0 - exp(-fd * fd);
    if (uAdditive == 1)
        c *= 1.0 - fog;
    else
        c = mix(c, uFog.rgb, fog);
    c *= uExposure;
    if (uInlineTonemap == 1) c = pow(tonemap(c), vec3(1.0 / 2.2));
    fragColor = vec4(c, base.a);
}
)";

// Depth comes from the vertex position, so the colour here carries no information. With no inputs
// it links to kMeshVertex built with SHADOW, which has no outputs besides the position.
const char* const kDepthFragment = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// aPos is handed on untransformed as vPos, and kFlatFragment measures fog from it to uCamPos, so
// scene geometry must arrive in world space. The half sizes, radius and border must be equal on
// all vertices of one shape, or interpolation would bend its outline.
const char* const kFlatVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape; // local x, y from the centre; half width, half height
layout(location = 4) in vec2 aShape2; // corner radius, border
uniform mat4 uMVP;
out vec2 vUV;
out vec4 vColor;
out vec4 vShape;
out vec2 vShape2;
out vec3 vPos;
void main() {
    vUV = aUV;
    vColor = aColor;
    vShape = aShape;
    vShape2 = aShape2;
    vPos = aPos;
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

// The beam cut tests the unscrolled u, so scrolling doesn't move the beam's end. For a panel of
// half size 50 by 20 with radius 8, the point (50, 0) gives q = (8, -12) and distance 0: alpha is
// halved there, and a border of 2 darkens it to 0.55. Exact colours skip fog and exposure;
// untonemap takes the positive root of the tone curve solved for x, so the composite stage brings
// the given colour back, up to the cap. Soft particles fade over 0.4 units of view depth, so one
// 0.1 in front of a surface keeps a quarter of its alpha.
const char* const kFlatFragment = R"(
in vec2 vUV;
in vec4 vColor;
in vec4 vShape;
in vec2 vShape2;
in vec3 vPos;
uniform sampler2D uTex;
// Scrolling beams: x 1 when on, y the texture offset along the line, z the
// share of the line shown from its start (u runs 0 to 1 along the line).
uniform vec3 uBeam;
uniform int uScene;      // 1: lit scene colours (linear, exposure, fog), 0: screen colours
uniform float uGlow;     // brightness of glowing (additive) light
uniform float uExposure;
uniform int uInlineTonemap;
uniform vec3 uCamPos;
uniform vec4 uFog;
uniform int uAdditive;
uniform int uExact;      // scene mode, but the colour shows as given (widgets in the world)
uniform int uSoft;       // soft particles: fade where they meet what is behind them
uniform highp sampler2D uDepth;
uniform vec2 uScreenSize;
uniform vec2 uNearFar;
out vec4 fragColor;

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 tonemap(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
// The light that tone maps to y (capped below white, so it does not glow).
vec3 untonemap(vec3 y) {
    y = min(y, vec3(0.8));
    vec3 a = 2.51 - 2.43 * y, b = 0.03 - 0.59 * y, c = -0.14 * y;
    return (-b + sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
}
float linearDepth(float d) {
    float z = d * 2.0 - 1.0;
    return 2.0 * uNearFar.x * uNearFar.y / (uNearFar.y + uNearFar.x - z * (uNearFar.y - uNearFar.x));
}

void main() {
    vec2 uv = vUV;
    if (uBeam.x > 0.5) {
        if (vUV.x > uBeam.z) discard;
        uv.x = fract(vUV.x + uBeam.y);
    }
    vec4 c = texture(uTex, uv) * vColor;
    if (vShape2.x > 0.0 || vShape2.y > 0.0) {
        // A rounded rectangle by its signed distance; a border darkens the rim.
        vec2 q = abs(vShape.xy) - vShape.zw + vec2(vShape2.x);
        float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - vShape2.x;
        c.a *= clamp(0.5 - dist, 0.0, 1.0);
        if (vShape2.y > 0.0) c.rgb *= mix(1.0, 0.55, clamp(dist + vShape2.y + 0.5, 0.0, 1.0));
    }
    if (uScene == 1 && uExact == 1) {
        if (uInlineTonemap == 0) c.rgb = untonemap(toLinear(c.rgb));
    } else if (uScene == 1) {
        vec3 l = toLinear(c.rgb) * (uAdditive == 1 ? uGlow : 1.0);
        float fd = length(vPos - uCamPos) * uFog.w;
        float fog = 1.0 - exp(-fd * fd);
        if (uAdditive == 1)
            l *= 1.0 - fog;
        else
            l = mix(l, uFog.rgb, fog);
        if (uSoft == 1) {
            float scene = linearDepth(texture(uDepth, gl_FragCoord.xy / uScreenSize).r);
            float self = linearDepth(gl_FragCoord.z);
            c.a *= clamp((scene - self) / 0.4, 0.0, 1.0);
        }
        l *= uExposure;
        if (uInlineTonemap == 1) l = pow(tonemap(l), vec3(1.0 / 2.2));
        c.rgb = l;
    }
    fragColor = c;
}
)";

// Needs a draw of three vertices and no attributes. IDs 0, 1 and 2 give p = (0, 0), (2, 0) and (0,
// 2), thus corners (-1, -1), (3, -1) and (-1, 3), and the part on screen has vUV from 0 to 1. With
// z and w both 1 the triangle lies on the far plane, so a depth test must accept equal values to
// show it over a depth buffer cleared to 1.
const char* const kScreenVertex = R"(
out vec2 vUV;
out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    vNdc = p * 2.0 - 1.0;
    gl_Position = vec4(vNdc, 1.0, 1.0);
}
)";

// Unprojects the pixel at the far plane and subtracts the camera position to get a view direction;
// the division by w must come first. Below the horizon the ground colour is reached at a height of
// -0.2, since -h is multiplied by 5. The sun's disc fades in between about 2.1 and 1.4 degrees
// from uSunDir, with a wide, weak halo around it from the power of 24.
const char* const kSkyFragment = R"(
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uExposure;
uniform int uInlineTonemap;
out vec4 fragColor;
vec3 tonemap(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
    vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - uCamPos);
    float h = dir.y;
    vec3 c = h > 0.0 ? mix(uHorizon, uZenith, pow(h, 0.6)) : mix(uHorizon, uGround, clamp(-h * 5.0, 0.0, 1.0));
    float s = max(dot(dir, uSunDir), 0.0);
    c += uSunColor * (smoothstep(0.9993, 0.9997, s) * 12.0 + pow(s, 24.0) * 0.35);
    c *= uExposure;
    if (uInlineTonemap == 1) c = pow(tonemap(c), vec3(1.0 / 2.2));
    fragColor = vec4(c, 1.0);
}
)";

// The soft knee lets glow start gradually instead of popping in at the threshold. With a threshold
// of 1 the knee is 0.25: brightness 0.75 gives nothing, 1 gives a weight of about 0.06, and at
// 1.25 the curve meets the plain b - uThreshold. Scaling the whole colour by one weight keeps its
// hue. The 1e-4 terms guard against division by zero, and the cap of 32 stops a tiny, very bright
// spot from flooding the blur.
const char* const kBrightFragment = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform vec2 uTexel; // of the source
uniform float uThreshold;
out vec4 fragColor;
void main() {
    // Four filtered taps cover the 4 x 4 source texels of a quarter-size texel.
    vec3 c = texture(uTex, vUV + uTexel * vec2(-1.0, -1.0)).rgb + texture(uTex, vUV + uTexel * vec2(1.0, -1.0)).rgb +
             texture(uTex, vUV + uTexel * vec2(-1.0, 1.0)).rgb + texture(uTex, vUV + uTexel * vec2(1.0, 1.0)).rgb;
    c *= 0.25;
    float b = max(c.r, max(c.g, c.b));
    float knee = uThreshold * 0.25;
    float soft = clamp(b - uThreshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    float w = max(soft, b - uThreshold) / max(b, 1e-4);
    fragColor = vec4(min(c * w, vec3(32.0)), 1.0);
}
)";

// The centre weighs 4 and the four corners 1 each, so dividing by 8 leaves a flat area's
// brightness unchanged. The taps rely on linear filtering to take in the texels between them.
const char* const kDownFragment = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform vec2 uTexel; // of the source
out vec4 fragColor;
void main() {
    vec3 c = texture(uTex, vUV).rgb * 4.0;
    c += texture(uTex, vUV + uTexel * vec2(-1.0, -1.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(1.0, -1.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(-1.0, 1.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(1.0, 1.0)).rgb;
    fragColor = vec4(c / 8.0, 1.0);
}
)";

// A ring of eight taps without a centre: four at distance 2 weigh 1 and four diagonals weigh 2,
// together the 12 it divides by. Changing a weight means changing the divisor, or the glow gains
// or loses brightness with each pass.
const char* const kUpFragment = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform vec2 uTexel; // of the source
out vec4 fragColor;
void main() {
    vec3 c = texture(uTex, vUV + uTexel * vec2(-2.0, 0.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(2.0, 0.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(0.0, -2.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(0.0, 2.0)).rgb;
    c += texture(uTex, vUV + uTexel * vec2(-1.0, -1.0)).rgb * 2.0;
    c += texture(uTex, vUV + uTexel * vec2(1.0, -1.0)).rgb * 2.0;
    c += texture(uTex, vUV + uTexel * vec2(-1.0, 1.0)).rgb * 2.0;
    c += texture(uTex, vUV + uTexel * vec2(1.0, 1.0)).rgb * 2.0;
    fragColor = vec4(c / 12.0, 1.0);
}
)";

// at() reads the global glow, so main must set it before the first sample. Edges are judged on
// tone-mapped, gamma-encoded colours, as they will appear on screen. Contrast below the larger of
// 0.04 and 12% of the brightest sample leaves the pixel alone. For a bright row above a dark one,
// nw = ne = 1 and sw = se = 0 give dir = (-2, 0), along the edge; reduce is 0.0625, so it scales
// to -32 and is clamped to 8 texels. The wide average b also samples at both ends of that span; if
// its luminance leaves the local range it has crossed other detail, and the narrower a is used.
const char* const kCompositeFragment = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform sampler2D uBloom;
uniform float uBloomStrength; // 0: no bloom
uniform int uFxaa;            // smooth edges found by luminance, along their direction
uniform vec2 uTexel;
out vec4 fragColor;
vec3 tonemap(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
vec3 glow;
vec3 at(vec2 uv) { return pow(tonemap(texture(uTex, uv).rgb + glow), vec3(1.0 / 2.2)); }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    // The glow is smooth: one sample serves the neighbours too.
    glow = uBloomStrength > 0.0 ? texture(uBloom, vUV).rgb * uBloomStrength : vec3(0.0);
    vec3 m = at(vUV);
    if (uFxaa == 0) {
        fragColor = vec4(m, 1.0);
        return;
    }
    float nw = luma(at(vUV + vec2(-1.0, -1.0) * uTexel));
    float ne = luma(at(vUV + vec2(1.0, -1.0) * uTexel));
    float sw = luma(at(vUV + vec2(-1.0, 1.0) * uTexel));
    float se = luma(at(vUV + vec2(1.0, 1.0) * uTexel));
    float lm = luma(m);
    float lo = min(lm, min(min(nw, ne), min(sw, se)));
    float hi = max(lm, max(max(nw, ne), max(sw, se)));
    if (hi - lo < max(0.04, hi * 0.12)) {
        fragColor = vec4(m, 1.0);
        return;
    }
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.03125, 1.0 / 128.0);
    float rcpMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * rcpMin, vec2(-8.0), vec2(8.0)) * uTexel;
    vec3 a = 0.5 * (at(vUV + dir * (1.0 / 3.0 - 0.5)) + at(vUV + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = a * 0.5 + 0.25 * (at(vUV - dir * 0.5) + at(vUV + dir * 0.5));
    float lb = luma(b);
    fragColor = vec4((lb < lo || lb > hi) ? a : b, 1.0);
}
)";

} // namespace eng::window::shaders
