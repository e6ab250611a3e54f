// A model on the CPU of the image effect's passes, for pixel tests: where
// each pass's pixel centres land on the screen quad (with Direct3D's pixel
// centres), point and linear sampling with clamp addressing, and the four
// steps of the blur. Values are doubles, rounded to 8 bits wherever a
// render target keeps them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gfxtest {

// Channels 0..1 in the byte order of 0xAARRGGBB words (blue first).
using Texel = std::array<double, 4>;

struct Picture {
    int width = 0, height = 0;
    std::vector<Texel> texels;

    Picture(int w, int h) : width(w), height(h), texels(size_t(w) * size_t(h)) {}
    Picture(int w, int h, const std::vector<uint32_t>& argb) : Picture(w, h)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                texels[i][size_t(c)] = double((argb[i] >> (8 * c)) & 255) / 255.0;
    }
    Texel& at(int x, int y) { return texels[size_t(y) * size_t(width) + size_t(x)]; }
    const Texel& clamped(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return texels[size_t(y) * size_t(width) + size_t(x)];
    }
    // Clamp addressing, texel centres at (i + 0.5) / size.
    Texel bilinear(double u, double v) const
    {
        double s = u * width - 0.5, t = v * height - 0.5;
        int x = int(std::floor(s)), y = int(std::floor(t));
        double fx = s - x, fy = t - y;
        Texel out{};
        for (size_t c = 0; c < 4; ++c) {
            double top = clamped(x, y)[c] * (1 - fx) + clamped(x + 1, y)[c] * fx;
            double bottom = clamped(x, y + 1)[c] * (1 - fx) + clamped(x + 1, y + 1)[c] * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
        return out;
    }
    std::vector<uint32_t> argb() const
    {
        std::vector<uint32_t> out;
        for (const Texel& t : texels) {
            uint32_t word = 0;
            for (int c = 0; c < 4; ++c)
                word |= uint32_t(std::lround(std::clamp(t[size_t(c)], 0.0, 1.0) * 255.0)) << (8 * c);
            out.push_back(word);
        }
        return out;
    }
    // What an 8-bit render target keeps.
    void quantise() { *this = Picture(width, height, argb()); }
};

// The texture coordinate at the centre of pixel (x, y) of a target tw x th
// drawn with the screen quad of a w x h image. Direct3D puts pixel centres
// on integers (centre 0); GL's own would be half a pixel on (centre 0.5).
inline std::array<double, 2> quadUv(int w, int h, int tw, int th, int x, int y, double centre)
{
    double left = -1.0 - 1.0 / std::max(w / 2, 1), top = 1.0 + 1.0 / std::max(h / 2, 1);
    double cx = 2.0 * (x + centre) / tw - 1.0, cy = 1.0 - 2.0 * (y + centre) / th;
    return {(cx - left) / (1.0 - left), (top - cy) / (top + 1.0)};
}

inline float weightSum()
{
    const float weights[13] = {0.002216f, 0.008764f, 0.026995f, 0.064759f, 0.120985f, 0.176033f, 0.199471f,
                               0.176033f, 0.120985f, 0.064759f, 0.026995f, 0.008764f, 0.002216f};
    float sum = 0.0f;
    for (float w : weights)
        sum += w;
    return sum;
}

// Every pass reads its textures at their size or magnified, so the linear
// filters of samplers 1, 2 and the magnification filter of sampler 4 apply.
// The reduction after the two blur passes (what blurTextureA ends with):
inline Picture modelReducedBlur(const Picture& picture, double centre)
{
    int w = picture.width, h = picture.height, qw = w / 4, qh = h / 4;
    Picture a(qw, qh);
    for (int y = 0; y < qh; ++y)
        for (int x = 0; x < qw; ++x)
            a.at(x, y) = picture.clamped((2 * x + 1) * w / (2 * qw), (2 * y + 1) * h / (2 * qh));
    auto blurPass = [&](const Picture& in) {
        Picture out(qw, qh);
        for (int y = 0; y < qh; ++y)
            for (int x = 0; x < qw; ++x) {
                auto [u, v] = quadUv(w, h, qw, qh, x, y, centre);
                Texel t = in.bilinear(u, v);
                for (double& c : t)
                    c *= weightSum();
                out.at(x, y) = t;
            }
        out.quantise();
        return out;
    };
    return blurPass(blurPass(a));
}

// ...and the mixed picture.
inline Picture modelBlur(const Picture& picture, double amount, double centre = 0.0)
{
    int w = picture.width, h = picture.height;
    Picture a = modelReducedBlur(picture, centre);
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto [u, v] = quadUv(w, h, w, h, x, y, centre);
            Texel p = picture.bilinear(u, v), b = a.bilinear(u, v);
            for (size_t c = 0; c < 4; ++c)
                out.at(x, y)[c] = p[c] * amount + b[c] * (1.0 - amount);
        }
    out.quantise();
    return out;
}

// The largest difference of one channel between two pictures.
inline int largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return a.size() == b.size() ? largest : 255;
}

// The texels point sampling may read for pixel `i` of a target `targetSize`
// wide drawn with the screen quad of an image `imageSize` wide (reading a
// texture `imageSize` wide): one, or two when the centre lies on the border
// between texels and rounding decides.
inline std::vector<int> pointTexels(int imageSize, int targetSize, int i, bool across)
{
    auto uv = across ? quadUv(imageSize, 2, targetSize, 2, i, 0, 0.0) : quadUv(2, imageSize, 2, targetSize, 0, i, 0.0);
    double s = uv[across ? 0 : 1] * imageSize;
    double nearest = std::round(s);
    if (std::fabs(s - nearest) < 1e-4 && nearest > 0 && nearest < imageSize)
        return {int(nearest) - 1, int(nearest)};
    return {std::clamp(int(std::floor(s)), 0, imageSize - 1)};
}

}  // namespace gfxtest
