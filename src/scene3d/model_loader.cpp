// Loading model files: from the reader's data to a hierarchy ready for
// drawing, texture names to files, program names to sharing keys.
#include "scene3d/model_loader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "graphics2d/graphics_system.h"
#include "platform/os/program_paths.h"
#include "scene3d/mesh_adjacency.h"
#include "scene3d/scene.h"

namespace scene3d {
namespace {

// Shift-JIS: a lead byte takes the next byte with it, which may be 0x5C.
bool isLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Valid only for a byte that starts a character; callers step over the second byte of a pair
// before they ask.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The name's components between separators, empty ones dropped.
std::vector<std::string> splitName(std::string_view name)
{
    // Starting with one empty component means back() can be used from the first character on.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); ++i) {
        if (isSeparator(name[i])) {
            if (!parts.back().empty())
                parts.emplace_back();
            continue;
        }
        parts.back() += name[i];
        // The second byte is taken without a test, so the pair 0x83 0x5C stays inside its
        // component instead of ending it.
        if (isLeadByte(uint8_t(name[i])) && i + 1 < name.size())
            parts.back() += name[++i];
    }
    // A trailing separator leaves an empty component behind: "a\b\" gives "a" and "b", and a name
    // of separators alone gives an empty list.
    if (parts.back().empty())
        parts.pop_back();
    return parts;
}

bool hasDrive(std::string_view name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool isAbsoluteName(std::string_view name) { return hasDrive(name) || (!name.empty() && isSeparator(name[0])); }

// The folder part of a program's name, its last separator kept ("" for none).
std::string_view folderOf(std::string_view name)
{
    // One past the last separator seen, or past a drive's colon: "data\m.x" gives "data\", "C:m.x"
    // gives "C:" and "m.x" gives nothing.
    size_t end = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isSeparator(name[i]) || (i == 1 && hasDrive(name)))
            end = i + 1;
        else if (isLeadByte(uint8_t(name[i])))
            ++i;
    }
    return name.substr(0, end);
}

// Separators go only between parts, so a prefix has to bring its own.
std::string joinName(const std::vector<std::string>& parts, std::string prefix)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            prefix += '\\';
        prefix += parts[i];
    }
    return prefix;
}

uint32_t packColour(const std::array<float, 4>& rgba)
{
    // Clamping comes first so that a channel cannot spill into its neighbour's bits; adding 0.5
    // rounds to nearest, so 0.5 gives 128.
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Alpha ends up in the top byte, then red, green and blue: (1, 0.5, 0, 1) becomes 0xFFFF8000.
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

// The values are taken in memory order, the first four becoming glm's first column. Nothing is
// transposed here, which is the form updateCombinedMatrices multiplies.
glm::mat4 toMatrix(const formats::XMatrix& m) { return glm::make_mat4(m.data()); }

// Per-vertex normals where the file gives none: the sum of the unit normals
// of the triangles around each vertex, clockwise triangles facing out.
std::vector<glm::vec3> computeNormals(const formats::XMesh& mesh)
{
    std::vector<glm::vec3> normals(mesh.positions.size(), glm::vec3(0.0f));
    // Indices must lie within positions, as they are used directly. A leftover of one or two
    // indices at the end is ignored.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t* tri = &mesh.indices[t];
        glm::vec3 p0 = glm::make_vec3(mesh.positions[tri[0]].data());
        glm::vec3 p1 = glm::make_vec3(mesh.positions[tri[1]].data());
        glm::vec3 p2 = glm::make_vec3(mesh.positions[tri[2]].data());
        // The cross product's length is twice the triangle's area; dividing it out below lets a
        // small triangle count as much as a large one.
        glm::vec3 n = glm::cross(p1 - p0, p2 - p0);
        float length = glm::length(n);
        // A triangle without area has no direction and adds nothing, which also avoids dividing by
        // zero.
        if (length > 0.0f)
            for (int k = 0; k < 3; ++k)
                normals[tri[k]] += n / length;
    }
    // A vertex that no triangle with area uses, or whose normals cancel out, keeps a zero normal.
    for (glm::vec3& n : normals)
        if (glm::length(n) > 0.0f)
            n = glm::normalize(n);
    return normals;
}

Material toMaterial(const formats::XMaterial& m)
{
    Material out;
    out.diffuse = glm::make_vec4(m.diffuse.data());
    out.ambient = out.diffuse;  // models take their ambient reflection from the diffuse colour
    out.specular = glm::vec4(glm::make_vec3(m.specular.data()), 0.0f);
    out.emissive = glm::vec4(glm::make_vec3(m.emissive.data()), 0.0f);
    out.power = m.power;
    return out;
}

// A file without materials draws in one plain grey.
Material defaultMaterial()
{
    Material out;
    out.diffuse = out.ambient = glm::vec4(0.5f, 0.5f, 0.5f, 0.0f);
    out.specular = out.emissive = glm::vec4(0.0f);
    out.power = 0.0f;
    return out;
}

// The triangles of each material as meshes of their own vertices, in
// material order; materials without triangles get none.
std::vector<ModelSubset> splitByMaterial(const Mesh& whole, const std::vector<uint32_t>& triangleMaterials,
                                         size_t materialCount)
{
    // A triangle whose material number is not below materialCount lands in no list and so in no
    // subset; it remains in the whole mesh.
    std::vector<std::vector<uint32_t>> trianglesOf(materialCount);
    for (uint32_t t = 0; t < triangleMaterials.size(); ++t)
        if (triangleMaterials[t] < materialCount)
            trianglesOf[triangleMaterials[t]].push_back(t);
    std::vector<ModelSubset> subsets;
    // From vertex number in the whole mesh to vertex number in the current subset; UINT32_MAX
    // means not copied yet.
    std::vector<uint32_t> remap(whole.vertices.size(), UINT32_MAX);
    for (uint32_t material = 0; material < materialCount; ++material) {
        if (trianglesOf[material].empty())
            continue;
        auto subset = std::make_shared<Mesh>();
        for (uint32_t t : trianglesOf[material])
            for (size_t k = 0; k < 3; ++k) {
                uint32_t v = whole.indices[size_t(t) * 3 + k];
                // Vertices are copied at first use, in that order. Triangles (5, 9, 2) and (5, 2,
                // 7) give the vertices 5, 9, 2, 7 and the indices 0, 1, 2, 0, 2, 3.
                if (remap[v] == UINT32_MAX) {
                    remap[v] = uint32_t(subset->vertices.size());
                    subset->vertices.push_back(whole.vertices[v]);
                }
                subset->indices.push_back(remap[v]);
            }
        // Reset only what this subset touched, so the whole split stays linear.
        for (uint32_t t : trianglesOf[material])
            for (size_t k = 0; k < 3; ++k)
                remap[whole.indices[size_t(t) * 3 + k]] = UINT32_MAX;
        // The material number is stored because materials without triangles are skipped, so a
        // subset's place in the list need not equal it.
        subsets.push_back({material, std::move(subset)});
    }
    return subsets;
}

// Turns one mesh of the file into a container. Indices, triangle materials and skin weights are
// moved out of `mesh`, so it can't be built from twice. boneFrames, boneOffsets and blendedMesh
// stay empty here, since they need the names of the whole hierarchy.
ModelMeshContainer buildContainer(formats::XMesh& mesh, int frame, const ModelTextureLoader& loadTexture)
{
    ModelMeshContainer c;
    c.name = mesh.name;
    c.frame = frame;
    auto whole = std::make_shared<Mesh>();
    std::vector<glm::vec3> computed;
    // This has to come before the indices are moved out of `mesh` below, because computeNormals
    // reads them there.
    if (mesh.normals.empty())
        computed = computeNormals(mesh);
    c.hasVertexColours = !mesh.colours.empty();
    whole->vertices.resize(mesh.positions.size());
    // Normals, texture coordinates and colours are each optional, but one that is present must
    // have an entry for every position.
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        MeshVertex& out = whole->vertices[v];
        out.position = glm::make_vec3(mesh.positions[v].data());
        out.normal = mesh.normals.empty() ? computed[v] : glm::make_vec3(mesh.normals[v].data());
        if (!mesh.texCoords.empty())
            out.texCoord = glm::make_vec2(mesh.texCoords[v].data());
        if (c.hasVertexColours)
            out.colour = packColour(mesh.colours[v]);
    }
    whole->indices = std::move(mesh.indices);
    c.triangleMaterials = std::move(mesh.triangleMaterials);
    std::vector<glm::vec3> positions(whole->vertices.size());
    for (size_t v = 0; v < positions.size(); ++v)
        positions[v] = whole->vertices[v].position;
    // Works on the whole mesh, before the split by material, so faces of different materials can
    // still be neighbours.
    c.adjacency = faceAdjacency(positions, whole->indices);

    if (mesh.materials.empty()) {
        c.materials.push_back(defaultMaterial());
        c.textureNames.emplace_back();
        c.textures.push_back(0);
    }
    for (const formats::XMaterial& m : mesh.materials) {
        c.materials.push_back(toMaterial(m));
        // The loader returns 0 on failure, and the name is then dropped as well, so a stored name
        // goes with a loaded texture.
        uint32_t texture = m.textureName.empty() ? 0 : loadTexture(m.textureName);
        c.textures.push_back(texture);
        c.textureNames.push_back(texture != 0 ? m.textureName : std::string());  // unloadable: no texture at all
    }
    // Needs the finished material list for its count, and must read `whole` before the next line
    // moves it away.
    c.subsets = splitByMaterial(*whole, c.triangleMaterials, c.materials.size());
    c.mesh = std::move(whole);
    c.skinWeights = std::move(mesh.skinWeights);
    c.maxWeightsPerVertex = mesh.maxWeightsPerVertex;
    c.maxWeightsPerFace = mesh.maxWeightsPerFace;
    return c;
}

// The skin turned into bone combinations for drawing, with palettes as the
// mode draws them. A container whose bones do not all name frames, or whose
// mesh the conversion refuses, keeps no blended mesh and is not drawn.
void convertSkin(ModelMeshContainer& c, bool shaderMode)
{
    // bonesComplete compares boneFrames with the skin weights, so boneFrames must be filled before
    // this is called.
    if (!c.skinned() || !c.bonesComplete())
        return;
    SkinSourceMesh source;
    source.positions.reserve(c.mesh->vertices.size());
    for (const MeshVertex& v : c.mesh->vertices) {
        // The source lists run parallel to the mesh's vertices, which keeps the indices and the
        // bones' vertex numbers valid unchanged. Colours are filled for all vertices or for none.
        source.positions.push_back(v.position);
        source.normals.push_back(v.normal);
        source.texCoords.push_back(v.texCoord);
        if (c.hasVertexColours)
            source.colours.push_back(v.colour);
    }
    source.indices = c.mesh->indices;
    source.faceMaterials = c.triangleMaterials;
    std::vector<SkinBone> bones;
    bones.reserve(c.skinWeights.size());
    for (const formats::XSkinWeights& skin : c.skinWeights) {
        // Bones keep the order of skinWeights, so entry i of boneOffsets belongs with entry i of
        // boneFrames.
        bones.push_back({skin.boneName, toMatrix(skin.offset), skin.vertices, skin.weights});
        c.boneOffsets.push_back(bones.back().offset);
    }
    uint32_t boneCount = uint32_t(bones.size());
    // The palette size is fixed into the converted mesh here, so a model built for one mode keeps
    // that mode's bone combinations.
    uint32_t paletteSize = shaderMode ? shaderPaletteSize(boneCount) : fixedFunctionPaletteSize(boneCount);
    auto blended = std::make_shared<BlendedMesh>();
    // If the conversion fails, the offsets are cleared too, so they are present only together with
    // a blended mesh.
    if (convertToBlendedMesh(source, bones, paletteSize, *blended) == SkinStatus::Converted)
        c.blendedMesh = std::move(blended);
    else
        c.boneOffsets.clear();
}

// Centre: the mean of every vertex in the root's space; radius: the farthest vertex from it.
void computeBounds(ModelHierarchy& model)
{
    // With an identity parent the combined matrices lead to the root's space, in the pose the file
    // gives. Vertices of skinned meshes are also placed by their container's frame, not by their
    // bones.
    updateCombinedMatrices(model, glm::mat4(1.0f));
    glm::dvec3 sum(0.0);
    size_t count = 0;
    // The points are kept for a second pass, since the radius can be measured only once the centre
    // is final.
    std::vector<glm::vec3> points;
    for (const ModelMeshContainer& c : model.containers) {
        const glm::mat4& combined = model.frames[size_t(c.frame)].combined;
        for (const MeshVertex& v : c.mesh->vertices) {
            points.push_back(glm::vec3(combined * glm::vec4(v.position, 1.0f)));
            sum += glm::dvec3(points.back());
            ++count;
        }
    }
    // A model without vertices keeps centre and radius at zero, and the division below is avoided.
    if (count == 0)
        return;
    // A mean leans towards dense parts of the mesh: vertices at x = 0, 0, 0 and 8 give centre 2
    // and radius 6, where the middle of the box would be 4.
    model.boundsCentre = glm::vec3(sum / double(count));
    for (const glm::vec3& p : points)
        model.boundsRadius = std::max(model.boundsRadius, glm::length(p - model.boundsCentre));
}

}  // namespace

// Uses up the file's data and builds frames, containers, bone links and bounds, in that order, as
// each step reads the one before. The caller still has to set sourcePath, controllerSets and
// textureOwner; without an owner the destructor releases no textures.
std::shared_ptr<ModelHierarchy> buildModelHierarchy(formats::XFile file, bool shaderMode,
                                                    const ModelTextureLoader& loadTexture)
{
    auto model = std::make_shared<ModelHierarchy>();
    // A negative parent or frame number marks something at the top level of the file.
    size_t topFrames = 0, topMeshes = 0;
    for (const formats::XFrame& f : file.frames)
        topFrames += f.parent < 0;
    for (const formats::XMesh& m : file.meshes)
        topMeshes += m.frame < 0;
    // One frame at the top is the root; anything else hangs from a root of our own.
    const int offset = topFrames == 1 && topMeshes == 0 ? 0 : 1;
    // Our root takes index 0 and pushes every file frame up by one: file frames 0 and 1, both at
    // the top, become 1 and 2 under it. An empty file gets this root too, so frames[0] exists in
    // every case.
    if (offset == 1)
        model->frames.emplace_back();
    for (const formats::XFrame& f : file.frames) {
        ModelFrame frame;
        frame.name = f.name;
        frame.transformation = toMatrix(f.transform);
        // A top frame hangs from our root if there is one; otherwise it is the root itself and
        // gets -1.
        frame.parent = f.parent >= 0 ? f.parent + offset : (offset == 1 ? 0 : -1);
        for (int child : f.children)
            frame.children.push_back(child + offset);
        // The frame has not been appended yet, so the current size is the index it is about to
        // get.
        if (offset == 1 && f.parent < 0)
            model->frames[0].children.push_back(int(model->frames.size()));
        model->frames.push_back(std::move(frame));
    }
    for (formats::XMesh& mesh : file.meshes) {
        // A mesh at the top level forces offset 1, so 0 here is our own root and not a frame of
        // the file.
        int frame = mesh.frame >= 0 ? mesh.frame + offset : 0;
        // As with frames, the number is taken before the container is appended.
        model->frames[size_t(frame)].containers.push_back(int(model->containers.size()));
        model->containers.push_back(buildContainer(mesh, frame, loadTexture));
    }
    // Bones find the first frame of their name, parents before children.
    std::unordered_map<std::string, int> frameNamed;
    // try_emplace leaves an existing entry alone, which is what makes the first frame of a name
    // win.
    for (size_t i = 0; i < model->frames.size(); ++i)
        frameNamed.try_emplace(model->frames[i].name, int(i));
    for (ModelMeshContainer& c : model->containers) {
        for (const formats::XSkinWeights& skin : c.skinWeights) {
            auto it = frameNamed.find(skin.boneName);
            // One entry is added per skin weight even when no frame matches, because bonesComplete
            // compares the two lengths and looks for the -1.
            c.boneFrames.push_back(it != frameNamed.end() ? it->second : -1);
        }
        // The skinning conversion in shader mode keeps vertex colours, which the drawing then uses.
        if (shaderMode && c.skinned() && c.hasVertexColours)
            model->noVertexColour = false;
        // Must follow the loop above, which fills this container's boneFrames.
        convertSkin(c, shaderMode);
    }
    model->animationSets = std::move(file.animationSets);
    // Comes last because it needs every frame's transformation and every container's mesh.
    computeBounds(*model);
    return model;
}

// File names to try for a texture, best first: beside the model with the written folders, as
// written, then the bare file name beside the model. For model "data\m.x" and texture "tex/a.bmp"
// these are "data\tex\a.bmp", "tex\a.bmp" and "data\a.bmp". An absolute name skips the first.
std::vector<std::string> textureCandidates(std::string_view modelNameSjis, std::string_view textureName)
{
    std::vector<std::string> parts = splitName(textureName);
    if (parts.empty())
        return {};
    std::string written = joinName(parts, "");
    // The first component of "C:\t\a.bmp" is the drive itself, so it is left out of the join and
    // put back in front with its separator.
    if (hasDrive(textureName))
        written = std::string(textureName.substr(0, 2)) + "\\" + joinName(std::vector(parts.begin() + 1, parts.end()), "");
    else if (isSeparator(textureName[0]))
        written = "\\" + written;
    std::string folder(folderOf(modelNameSjis));
    std::vector<std::string> names;
    if (!isAbsoluteName(textureName))
        names.push_back(folder + written);
    names.push_back(written);
    names.push_back(folder + parts.back());
    // A texture name without folders makes the first and third candidate equal; dropping repeats
    // while keeping the order saves a second attempt at the same file.
    std::vector<std::string> unique;
    for (std::string& name : names)
        if (std::find(unique.begin(), unique.end(), name) == unique.end())
            unique.push_back(std::move(name));
    return unique;
}

// Builds the key by which loaded models are shared, from text alone. With the current folder
// "/games/demo", "..\m.x" gives "/games/m.x". Letter case is kept, so two spellings that differ in
// case give two keys.
std::string modelFullPath(const platform::ProgramPaths* paths, std::string_view nameSjis)
{
    std::string driveRoot = paths != nullptr ? paths->driveRoot() : std::string("/");
    std::string current = paths != nullptr ? paths->currentFolder() : std::filesystem::current_path().string();
    // The drive letter does not enter the key: a rooted name starts from driveRoot whatever its
    // letter, any other name from the current folder.
    std::string_view rest = hasDrive(nameSjis) ? nameSjis.substr(2) : nameSjis;
    bool fromRoot = !rest.empty() && isSeparator(rest[0]);
    // The base folder's components, then the name's; ".." at the top stays there.
    std::vector<std::string> parts;
    // Iterating a path yields the root "/" and, after a trailing separator, an empty part; both
    // would double slashes in the result.
    for (const auto& part : std::filesystem::path(fromRoot ? driveRoot : current))
        if (part != "/" && !part.empty())
            parts.push_back(part.string());
    for (std::string& part : splitName(rest)) {
        if (part == ".")
            continue;
        // This also removes components of the base folder, which are already in the list.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path.empty() ? "/" : path;
}

// Converts the file's animation sets to the form controllers play, keeping their order. Every kind
// of key list is carried over, and a kind the file lacks stays empty.
std::vector<std::shared_ptr<const AnimationSet>> controllerSets(const std::vector<formats::XAnimationSet>& sets)
{
    std::vector<std::shared_ptr<const AnimationSet>> out;
    for (const formats::XAnimationSet& x : sets) {
        auto set = std::make_shared<AnimationSet>();
        set->name = x.name;
        set->ticksPerSecond = double(x.ticksPerSecond);
        for (const formats::XAnimation& a : x.animations) {
            FrameAnimation& f = set->animations.emplace_back();
            f.target = a.frameName;
            // glm::quat takes w first. Negating x, y and z gives the conjugate, which for a unit
            // quaternion is the opposite rotation: (0.8, 0.6, 0, 0) becomes w 0.8, x -0.6.
            for (const formats::XRotationKey& k : a.rotations)
                f.rotationKeys.push_back({double(k.time), glm::quat(k.wxyz[0], -k.wxyz[1], -k.wxyz[2], -k.wxyz[3])});
            for (const formats::XVectorKey& k : a.scales)
                f.scaleKeys.push_back({double(k.time), glm::vec3(k.value[0], k.value[1], k.value[2])});
            for (const formats::XVectorKey& k : a.positions)
                f.positionKeys.push_back({double(k.time), glm::vec3(k.value[0], k.value[1], k.value[2])});
            for (const formats::XMatrixKey& k : a.matrices)
                f.matrixKeys.push_back({double(k.time), toMatrix(k.value)});
        }
        // Sorting has to wait until all keys are in, and must happen before the set is handed out
        // as const.
        sortAnimationKeys(*set);
        out.push_back(std::move(set));
    }
    return out;
}

namespace {

// A new controller over the model's frames, or a clone of the one another
// object of the same model plays; its sets listed last first, as the
// animation commands number them; both tracks stopped at time 0.
void giveController(FrameObject& frame, ModelHierarchy& model, const FrameObject* sharer)
{
    // A model without animation leaves the object with no controller, so animController can be
    // null.
    if (model.controllerSets.empty())
        return;
    if (sharer != nullptr && sharer->animController != nullptr) {
        frame.animController = sharer->animController->clone();
    } else {
        frame.animController = std::make_unique<AnimationController>(model.controllerSets);
        // The controller is given addresses inside model.frames, so that vector must not grow or
        // be reordered afterwards. Objects sharing the model share these transformations too.
        for (ModelFrame& f : model.frames)
            if (!f.name.empty())
                frame.animController->bindOutput(f.name, &f.transformation);
    }
    const std::vector<std::shared_ptr<const AnimationSet>>& sets = frame.animController->sets();
    // Reversed copy: sets A, B, C in the controller become C, B, A in animSets, so equal numbers
    // mean different sets in the two lists.
    frame.animSets.assign(sets.rbegin(), sets.rend());
    AnimationController& c = *frame.animController;
    // Applied to new and cloned controllers alike, so a clone does not carry on from where the
    // other object's animation stands.
    c.setTrackEnable(0, false);
    c.setTrackEnable(1, false);
    c.resetTime();
    c.setTrackPosition(0, 0.0);
    c.setTrackPosition(1, 0.0);
    c.advanceTime(0.0);
}

}  // namespace

// Makes the frame object first, then finds a live model of the same path or reads the file, and
// last hands model, bounds and controller to the object. On success the handle is that of the new
// object.
ModelLoad loadModel(graphics2d::GraphicsSystem& gs, std::string_view nameSjis)
{
    ModelLoad load;
    Scene& scene = *gs.scene;
    uint32_t value = makeFrame(scene);
    FrameObject* frame = findFrame(scene, value);
    if (value == 0 || frame == nullptr) {
        load.status = ModelLoadStatus::NoObject;
        return load;
    }
    std::string fullPath = modelFullPath(gs.paths, nameSjis);
    std::shared_ptr<ModelHierarchy> model;
    const FrameObject* sharer = nullptr;
    // Only models held by objects in the scene are found. Once the last object of a model is gone,
    // the next load reads the file again.
    for (const auto& [handle, node] : scene.nodes)
        if (node->frame && node->frame->model && node->frame->model->sourcePath == fullPath) {
            model = node->frame->model;
            sharer = node->frame.get();
            break;
        }
    // A shared model skips all of this, so a file changed on disk goes unnoticed while an object
    // still holds the old one.
    if (model == nullptr) {
        std::optional<platform::HostName> host;
        if (gs.paths != nullptr)
            host = gs.paths->resolve(nameSjis, platform::NameUse::Existing);
        // Opened by the resolved name, not by fullPath, which serves only as the key. Without
        // ProgramPaths the program's name is used as it stands.
        std::ifstream in(host ? host->path : std::string(gs.paths != nullptr ? "" : nameSjis), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        formats::XReadResult read = formats::readXFile(bytes);
        // An unopened stream gives no bytes, so the open state is checked as well, and it decides
        // which message is reported.
        if (!in.is_open() || !read.ok()) {
            // The object was made before the file was read, so a failed load has to take it back.
            releaseObject(scene, value);
            load.message = in.is_open() ? read.message : "file not found";
            return load;
        }
        auto loadTexture = [&](const std::string& textureName) -> uint32_t {
            // The first candidate that loads wins, and its handle goes into the container, whose
            // hierarchy later releases it. If none loads, 0 marks the material as untextured.
            for (const std::string& name : textureCandidates(nameSjis, textureName))
                if (graphics2d::TextureRecord* record = graphics2d::loadTextureFile(gs, gs.paths, name, ""))
                    return record->handle;
            return 0;
        };
        model = buildModelHierarchy(std::move(read.file), gs.shaderMode == 1, loadTexture);
        // These last fields complete the model: the sets for giveController, the path that lets
        // later loads find it, and the owner that makes its destructor release the textures.
        model->controllerSets = controllerSets(model->animationSets);
        model->sourcePath = fullPath;
        model->textureOwner = &gs;
    }
    // This shared reference keeps the hierarchy alive, including the transformations the
    // controller's outputs point at.
    frame->model = model;
    // Bounds and the colour flag are copied, so each object has its own values beside the shared
    // model.
    frame->boundsCentre = model->boundsCentre;
    frame->boundsRadius = model->boundsRadius;
    frame->noVertexColour = model->noVertexColour;
    giveController(*frame, *model, sharer);
    load.status = ModelLoadStatus::Done;
    load.handle = value;
    return load;
}

}  // namespace scene3d
