// The scene effect the player carries: lit meshes with up to eight lights,
// the skinning stage, fog, toon shading with its outline, depth of field,
// the soft shadows' map, mask, blur and composite, and the
// fixed-function shading used when a
// program turns effects off. Integer parameters are floats here, because the
// device's effects take numeric parameters as floats; they hold whole values.
#include "render3d/scene_effect.h"

namespace render3d {

namespace {

constexpr const char* source = R"(
#pragma sampler MeshTextureSampler texture=MeshTexture min=linear mag=linear mip=linear addressU=wrap addressV=wrap addressW=wrap
#pragma sampler MeshTexturePoint texture=MeshTexture min=point mag=point mip=none addressU=wrap addressV=wrap addressW=wrap
#pragma sampler ShadeTextureSampler texture=ShadeTexture min=linear mag=linear mip=none addressU=clamp addressV=clamp addressW=clamp
uniform sampler2D MeshTextureSampler;
uniform sampler2D MeshTexturePoint;
#pragma sampler DofTextureSampler texture=DofTexture min=point mag=point mip=none addressU=clamp addressV=clamp addressW=clamp
uniform sampler2D ShadeTextureSampler;
uniform sampler2D DofTextureSampler;
#pragma sampler RenderSampler texture=texRender min=point mag=point mip=none addressU=clamp addressV=clamp addressW=clamp
uniform sampler2D RenderSampler;

uniform float CurNumBones = 3.0;   // 0..3 blend 1..4 influences, 4 = mWorld alone
uniform mat4 mWorldMatrixArray[26];
uniform mat4 mWorld;
uniform mat4 mViewProj;
uniform vec4 mCameraEye;

uniform float gLightNum;
uniform float LightType[8];
uniform vec4 LightPos[8];
uniform vec4 LightDir[8];
uniform vec4 LightDiff[8];
uniform vec4 LightSpecular[8];
uniform vec4 LightAmbient[8];
uniform vec4 LightAtten[8];
uniform vec4 LightParam[8];
uniform vec4 gAmbient;
uniform float ColorType;

uniform vec4 MaterialDiffuse;
uniform vec4 MaterialSpecular;
uniform vec4 MaterialAmbient;
uniform vec4 MaterialEmissive;
uniform float MaterialPower;

uniform vec4 ToonLightDir;
uniform vec4 ToonLightColor;
uniform float ToonOutlineSize;
uniform float ToonMachBands;
uniform vec4 gOutlineColor;  // the outline's colour (the fixed pipeline's texture factor)

// Depth of field: depths of the near, far and focus distances, the spans
// between them, and the least and most blur.
uniform float DofD_N;
uniform float DofD_F;
uniform float DofD_S;
uniform float DofL_N;
uniform float DofL_F;
uniform float DofMIN;
uniform float DofMAX;

// Soft shadows: the light's view of the scene (a perspective warp fitted to
// the camera's nearer frustum), the blur's tap distance and the shadow's
// colour with its strength in alpha.
uniform mat4 matLS;
uniform float fBlurOffset;
uniform vec4 gShadowColor;

// Device states the effect stands in for: fog (mode 0 off, 1..3 per pixel
// from the view depth, 4..6 per vertex from the clip z; exp, exp2, linear in
// each group), flat shading, and for the fixed-function shading the lighting
// and specular switches, the texture stages and whether the texture is point
// sampled.
uniform vec4 gFogParams;  // mode, start, end, density
uniform vec4 gFogColor;
uniform float gFlatShade;
uniform float gLighting;
uniform float gSpecularEnable;
uniform float gTextureOn;
uniform float gPointFilter;
uniform float gStageMode;  // 0 diffuse lighting, 1 specular lighting alone, 2 neither

float fogFactor(float mode, float distance)
{
    float kind = mode > 3.5 ? mode - 3.0 : mode;
    float f;
    if (kind < 1.5)
        f = exp(-distance * gFogParams.w);
    else if (kind < 2.5)
        f = exp(-(distance * gFogParams.w) * (distance * gFogParams.w));
    else
        f = (gFogParams.z - distance) / (gFogParams.z - gFogParams.y);
    return clamp(f, 0.0, 1.0);
}

#ifdef VERTEX_STAGE
// The depth codes are drawn in a pass of their own over the same meshes:
// their depths must equal the colour pass's to the last bit.
invariant gl_Position;
in vec3 position;
in vec3 normal;
in vec4 colour;
in vec2 texCoord;
in vec3 blendWeights;
in vec4 blendIndices;
out vec4 vColour;
flat out vec4 vFlatColour;
out vec4 vSpecular;
flat out vec4 vFlatSpecular;
out vec2 vTexCoord;
out float vFogFactor;
out float vViewDepth;
out vec2 vRamp;
out vec2 vClipDepth;  // clip z and w, divided per pixel
out vec4 vShadowCoord;  // where the shadow map holds this point, before the division by w

// Position and normal in the world: the palette's weighted bones, or mWorld.
void animate(out vec3 worldPosition, out vec3 worldNormal)
{
    int n = int(CurNumBones + 0.5) + 1;
    if (n >= 5) {
        worldPosition = (vec4(position, 1.0) * mWorld).xyz;
        worldNormal = (vec4(normal, 0.0) * mWorld).xyz;
    } else {
        ivec4 bone = ivec4(blendIndices + 0.5);
        float weights[3] = float[3](blendWeights.x, blendWeights.y, blendWeights.z);
        float last = 1.0;
        worldPosition = vec3(0.0);
        worldNormal = vec3(0.0);
        for (int b = 0; b < n - 1; ++b) {
            worldPosition += (vec4(position, 1.0) * mWorldMatrixArray[bone[b]]).xyz * weights[b];
            worldNormal += (vec4(normal, 0.0) * mWorldMatrixArray[bone[b]]).xyz * weights[b];
            last -= weights[b];
        }
        worldPosition += (vec4(position, 1.0) * mWorldMatrixArray[bone[n - 1]]).xyz * last;
        worldNormal += (vec4(normal, 0.0) * mWorldMatrixArray[bone[n - 1]]).xyz * last;
    }
    float length2 = dot(worldNormal, worldNormal);
    worldNormal = length2 > 0.0 ? worldNormal * inversesqrt(length2) : worldNormal;
}

// Attenuation of light k at world position p and the direction its light
// travels there (towards the surface).
float lightAt(int k, vec3 p, out vec3 travel)
{
    if (LightType[k] > 2.5) {
        travel = LightDir[k].xyz;
        return 1.0;
    }
    vec3 v = LightPos[k].xyz - p + 0.00001;
    float dist = length(v);
    travel = -normalize(v);
    if (dist >= LightAtten[k].w)
        return 0.0;
    float a = 1.0 / (LightAtten[k].x + LightAtten[k].y * dist + LightAtten[k].z * dist * dist + 0.00001);
    if (LightType[k] > 1.5) {
        float rho = dot(LightDir[k].xyz, -normalize(v));
        if (rho <= LightParam[k].y)
            a = 0.0;
        else if (rho < LightParam[k].z)
            a *= pow((rho - LightParam[k].y) / (LightParam[k].w + 0.00001), LightParam[k].x);
    }
    return a;
}

void finishVertex(vec3 p, vec4 lit, vec4 specular)
{
    vec4 clip = vec4(p, 1.0) * mViewProj;
    gl_Position = clip;
    vColour = lit;
    vFlatColour = lit;
    vSpecular = specular;
    vFlatSpecular = specular;
    vTexCoord = texCoord;
    vViewDepth = clip.w;
    vFogFactor = gFogParams.x > 3.5 ? fogFactor(gFogParams.x, clip.z) : 1.0;
}

// The scene's own shading: every light's diffuse and specular part; only the
// red component of a light's ambient colour counts. Toon shading adds the
// toon light and gives the ramp coordinate.
void shadeVertex(bool toon)
{
    vec3 p, n;
    animate(p, n);
    vec4 diffuse = vec4(0.0), specular = vec4(0.0);
    float ambient = 0.0;
    int count = int(gLightNum + 0.5);
    for (int k = 0; k < 8; ++k) {
        if (k >= count)
            break;
        vec3 l;
        float a = lightAt(k, p, l);
        if (a <= 0.0)
            continue;
        ambient += LightAmbient[k].r * a;
        diffuse += LightDiff[k] * max(dot(-l, n), 0.0) * a;
        if (MaterialPower > 0.0) {
            vec3 e = normalize(vec4(mCameraEye.xyz - p, -1.0)).xyz;
            vec3 h = normalize(e - l);
            // The shader model this was written for takes the power of the
            // magnitude, so a negative dot product still lights.
            specular += LightSpecular[k] * pow(abs(dot(n, -h)), MaterialPower) * a;
        }
    }
    if (toon)
        diffuse += ToonLightColor * max(dot(-ToonLightDir.xyz, n), 0.0);
    vec4 base = ColorType > 0.5 ? colour.zyxw : MaterialDiffuse;
    vec4 lit = base * diffuse + MaterialEmissive + MaterialAmbient * (gAmbient + ambient) + MaterialSpecular * specular;
    finishVertex(p, clamp(lit, 0.0, 1.0), vec4(0.0));
    vRamp = vec2(max(dot(n, -ToonLightDir.xyz), 0.0), 0.5);
}

void litVertex() { shadeVertex(false); }
void toonVertex() { shadeVertex(true); }

// The inverted hull: the vertex pushed outward on the screen along its
// projected normal and back in depth by ToonMachBands.
void outlineVertex()
{
    vec3 p, n;
    animate(p, n);
    vec4 clip = vec4(p, 1.0) * mViewProj;
    vec4 b = vec4(n, 0.0) * mViewProj;
    b.zw = vec2(0.0);
    b *= ToonOutlineSize * 50.0;
    b.z = ToonMachBands;
    finishVertex(p, gOutlineColor, vec4(0.0));
    gl_Position = b + clip;
}

// Only where the mesh lies, for its depth code.
void depthVertex()
{
    vec3 p, n;
    animate(p, n);
    vec4 clip = vec4(p, 1.0) * mViewProj;
    gl_Position = clip;
    vClipDepth = clip.zw;
}

// A caster in the light's view, for its depth code in the shadow map.
void shadowMapVertex()
{
    vec3 p, n;
    animate(p, n);
    vec4 clip = vec4(p, 1.0) * matLS;
    gl_Position = clip;
    vClipDepth = clip.zw;
}

// A receiver seen by the camera, with where the shadow map saw it.
void receiverVertex()
{
    vec3 p, n;
    animate(p, n);
    gl_Position = vec4(p, 1.0) * mViewProj;
    vec4 q = vec4(p, 1.0) * matLS;
    vShadowCoord = vec4(0.5 * (q.x + q.w), 0.5 * (q.w - q.y), 0.0, q.w);
    vClipDepth = q.zw;
}

// The full-target quad of the composites.
void quadVertex()
{
    gl_Position = vec4(position, 1.0);
    vTexCoord = texCoord;
}

// The fixed-function device's lighting: ambient colours in full, the
// specular colour kept apart and added after the texture. Skins blend by
// index as the device's vertex blending does, through the same palette and
// weights as the effect's own techniques.
void fixedVertex()
{
    vec3 p, n;
    animate(p, n);
    vec4 base = ColorType > 0.5 ? colour.zyxw : MaterialDiffuse;
    if (gLighting < 0.5) {
        finishVertex(p, ColorType > 0.5 ? colour.zyxw : vec4(1.0), vec4(0.0));
        return;
    }
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = gAmbient.rgb;
    int count = int(gLightNum + 0.5);
    vec3 toEye = normalize(mCameraEye.xyz - p);
    for (int k = 0; k < 8; ++k) {
        if (k >= count)
            break;
        vec3 l;
        float a = lightAt(k, p, l);
        if (a <= 0.0)
            continue;
        ambient += LightAmbient[k].rgb * a;
        float lambert = dot(-l, n);
        diffuse += LightDiff[k].rgb * max(lambert, 0.0) * a;
        if (gSpecularEnable > 0.5 && lambert > 0.0 && MaterialPower > 0.0)
            specular += LightSpecular[k].rgb * pow(max(dot(n, normalize(toEye - l)), 0.0), MaterialPower) * a;
    }
    vec3 rgb = MaterialEmissive.rgb + MaterialAmbient.rgb * ambient + base.rgb * diffuse;
    finishVertex(p, vec4(clamp(rgb, 0.0, 1.0), clamp(base.a, 0.0, 1.0)),
                 vec4(clamp(MaterialSpecular.rgb * specular, 0.0, 1.0), 0.0));
}
#endif

#ifdef FRAGMENT_STAGE
in vec4 vColour;
flat in vec4 vFlatColour;
in vec4 vSpecular;
flat in vec4 vFlatSpecular;
in vec2 vTexCoord;
in float vFogFactor;
in float vViewDepth;

vec4 shadedColour() { return gFlatShade > 0.5 ? vFlatColour : vColour; }

vec4 fogged(vec4 c)
{
    float f = 1.0;
    if (gFogParams.x > 3.5)
        f = vFogFactor;
    else if (gFogParams.x > 0.5)
        f = fogFactor(gFogParams.x, vViewDepth);
    return vec4(mix(gFogColor.rgb, c.rgb, f), c.a);
}

in vec2 vRamp;
in vec2 vClipDepth;
in vec4 vShadowCoord;

// A depth 0..1 as base-256 digits in red, green, blue and alpha.
vec4 encodeDepth(float d)
{
    vec4 code;
    for (int i = 0; i < 4; ++i) {
        float scaled = d * 256.0;
        float digit = floor(scaled);
        code[i] = digit / 256.0;
        d = scaled - digit;
    }
    return code;
}

float decodeDepth(vec4 c) { return ((c.a / 256.0 + c.b) / 256.0 + c.g) / 256.0 + c.r; }

vec4 depthCode() { return encodeDepth(clamp(vClipDepth.x / vClipDepth.y, 0.0, 1.0)); }

// Black where something nearer the light hides the point, white where it
// is lit; a point needs to lie more than 0.01 behind the stored depth.
vec4 receiverMask()
{
    float stored = decodeDepth(textureProj(RenderSampler, vShadowCoord.xyw));
    return stored < vClipDepth.x / vClipDepth.y - 0.01 ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(1.0);
}

// How much of the 3 x 3 neighbourhood lies in shadow, in every channel.
vec4 boxFilter()
{
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(RenderSampler, vTexCoord + vec2(x, y) * fBlurOffset).r;
    return vec4(1.0 - lit / 9.0);
}

// The shadow colour over the target, as strong as the shadow amount.
vec4 shadowFinal()
{
    vec4 s = texture(RenderSampler, vTexCoord);
    return vec4(s.rgb * gShadowColor.rgb, s.r * gShadowColor.a);
}

// Sharp where the depth is in focus, blurred in front of and behind it.
vec4 dofFinal()
{
    float depth = decodeDepth(texture(DofTextureSampler, vTexCoord));
    vec4 sharp = texture(MeshTextureSampler, vTexCoord);
    vec4 blurred = texture(ShadeTextureSampler, vTexCoord);
    float m;
    if (depth < DofD_N)
        m = DofMAX;
    else if (depth < DofD_S)
        m = clamp(1.0 - (depth - DofD_N) / DofL_N, DofMIN, DofMAX);
    else if (depth < DofD_F)
        m = clamp(1.0 - (DofD_F - depth) / DofL_F, DofMIN, DofMAX);
    else
        m = DofMAX;
    return sharp * (1.0 - m) + blurred * m;
}

vec4 textured() { return fogged(texture(MeshTextureSampler, vTexCoord) * shadedColour()); }
vec4 plain() { return fogged(shadedColour()); }
vec4 toonTextured()
{
    return fogged(texture(MeshTextureSampler, vTexCoord) * shadedColour() * texture(ShadeTextureSampler, vRamp));
}
vec4 toonPlain() { return fogged(shadedColour() * texture(ShadeTextureSampler, vRamp)); }
vec4 outline() { return fogged(vColour); }

// The fixed-function texture stages: with diffuse lighting the texture is
// modulated by the lit colour (specular added after); with specular
// lighting alone the texture plus the specular colour; with neither the
// texture alone, or the lit colour when there is no texture.
vec4 fixedPixel()
{
    vec4 diffuse = shadedColour();
    vec3 specular = gFlatShade > 0.5 ? vFlatSpecular.rgb : vSpecular.rgb;
    bool textured = gTextureOn > 0.5;
    vec4 texel = vec4(1.0);
    if (textured)
        texel = gPointFilter > 0.5 ? texture(MeshTexturePoint, vTexCoord) : texture(MeshTextureSampler, vTexCoord);
    vec4 c;
    if (gStageMode < 0.5) {
        c = textured ? texel * diffuse : diffuse;
        c.rgb += specular;
    } else if (gStageMode < 1.5) {
        c = textured ? vec4(texel.rgb + specular, texel.a) : vec4(specular, diffuse.a);
    } else {
        c = textured ? texel : diffuse;
    }
    return fogged(clamp(c, 0.0, 1.0));
}
#endif

#pragma technique t_normal
#pragma pass p0 vertex=litVertex fragment=textured
#pragma technique t_normal2
#pragma pass p0 vertex=litVertex fragment=plain
#pragma technique t_toon_tex_on
#pragma pass p0 vertex=toonVertex fragment=toonTextured
#pragma technique t_toon_tex_off
#pragma pass p0 vertex=toonVertex fragment=toonPlain
#pragma technique t_toon_outline
#pragma pass p0 vertex=outlineVertex fragment=outline
#pragma technique t_depth_code
#pragma pass p0 vertex=depthVertex fragment=depthCode ZWriteEnable=false AlphaBlendEnable=false
#pragma technique t_DofFinal
#pragma pass p0 vertex=quadVertex fragment=dofFinal
#pragma technique t_ShadowMapDraw
#pragma pass p0 vertex=shadowMapVertex fragment=depthCode ZEnable=true ZWriteEnable=true AlphaBlendEnable=false CullMode=ccw
#pragma technique t_SsssReceiver
#pragma pass p0 vertex=receiverVertex fragment=receiverMask ZEnable=true ZWriteEnable=true AlphaBlendEnable=true CullMode=ccw
#pragma technique t_BoxFilter3x3
#pragma pass p0 vertex=quadVertex fragment=boxFilter ZEnable=false AlphaBlendEnable=false CullMode=ccw
#pragma technique t_SsssFinal
#pragma pass p0 vertex=quadVertex fragment=shadowFinal ZEnable=false AlphaBlendEnable=true CullMode=ccw
#pragma technique t_fixed
#pragma pass p0 vertex=fixedVertex fragment=fixedPixel
)";

}  // namespace

std::string_view sceneEffectSource() { return source; }

}  // namespace render3d
