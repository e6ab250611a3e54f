// The object layer of the .x reader: frames, meshes and what hangs from
// them, materials, animation sets. Objects of templates the player does not
// use are skipped whole, whether the file declares their template or not.
#include <cstring>
#include <unordered_map>

#include "formats/x_file_internal.h"
#include "formats/x_file_mesh.h"

namespace formats {
namespace {

using xfile::Token;
using xfile::TokenStream;

// The values of a vector of float arrays, in order.
template <size_t n>
float* floatsOf(std::vector<std::array<float, n>>& values)
{
    // Relies on std::array<float, n> being n packed floats, so two entries of three are filled as
    // six consecutive values. An empty vector may give null, which is fine as long as the caller
    // then asks for zero values.
    return reinterpret_cast<float*>(values.data());
}

// Folds only A to Z, byte by byte and without the locale, so "TextureFileName" equals
// "TextureFilename" while bytes outside ASCII must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A recursive descent over the token stream. A method that reads an object's body is entered with
// the opening brace already read and returns true only once the matching closing brace is
// consumed; that contract lets the methods nest in any combination. A false return ends the whole
// read and is passed straight up, with the reason kept in the stream and not in the return value.
class ObjectReader {
public:
    ObjectReader(TokenStream& tokens, XFile& file) : ts_(tokens), file_(file) {}

    bool readFile()
    {
        // Each turn handles one top-level item. Stray values, strings and ids between objects fall
        // to the default case and are passed over.
        for (;;) {
            switch (ts_.next()) {
            case Token::End: return finish();
            case Token::Error: return false;
            case Token::Template:
                if (!readTemplate())
                    return false;
                break;
            case Token::Name: {
                // The type is copied because text() is only a view of the latest token, and
                // readObjectHeader moves the stream on before the type is used.
                std::string type(ts_.text()), name;
                if (!readObjectHeader(name) || !readTopLevelObject(type, name))
                    return false;
                break;
            }
            case Token::OpenBrace: {  // a reference at the top level names nothing to load
                std::string ignored;
                if (!readReference(ignored))
                    return false;
                break;
            }
            case Token::CloseBrace: return ts_.fail(XReadStatus::Malformed, "closing brace without an object");
            default: break;
            }
        }
    }

private:
    bool readTemplate()
    {
        if (ts_.next() != Token::Name)
            return ts_.fail(XReadStatus::Malformed, "template without a name");
        // Only the declared name is kept. The layout in the body has no effect on how objects are
        // read, since the readers below have the field order of the templates they know built in.
        file_.declaredTemplates.emplace_back(ts_.text());
        if (ts_.next() != Token::OpenBrace)
            return ts_.fail(XReadStatus::Malformed, "template without a body");
        return ts_.skipBody();
    }

    // After the template name of a data object: its optional name and class
    // id, then the opening brace.
    bool readObjectHeader(std::string& name)
    {
        Token t = ts_.next();
        // For "Frame Root {" this name is Root; for "Mesh {" the first token is already the brace
        // and the name stays empty.
        if (t == Token::Name) {
            name.assign(ts_.text());
            t = ts_.next();
        }
        if (t == Token::Guid)
            t = ts_.next();
        // An Error token means the stream has recorded its own fault, so none is added. Input that
        // ends here is reported as truncated, anything else as malformed.
        if (t != Token::OpenBrace)
            return t == Token::Error ? false
                                     : ts_.fail(t == Token::End ? XReadStatus::Truncated : XReadStatus::Malformed,
                                                "data object without its opening brace");
        return true;
    }

    // After an opening brace in an object: "{ name }", "{ <id> }" or both.
    bool readReference(std::string& name)
    {
        Token t = ts_.next();
        // With only an id the name stays empty, so the callers' reference handlers must cope with
        // an empty name.
        if (t == Token::Name) {
            name.assign(ts_.text());
            t = ts_.next();
        }
        if (t == Token::Guid)
            t = ts_.next();
        if (t != Token::CloseBrace)
            return t == Token::Error ? false : ts_.fail(XReadStatus::Malformed, "reference not closed");
        return true;
    }

    // Reads up to the brace that closes the current object. child(type, name)
    // reads a data object through its closing brace and returns false on a
    // fault; reference(name) takes "{ name }".
    template <class Child, class Reference>
    bool readChildren(Child&& child, Reference&& reference)
    {
        // Called after an object's fixed fields have been read. The handlers decide what is kept;
        // this loop only keeps the braces balanced, which is why child must consume its own
        // closing brace. If it did not, that brace would be taken here as the end of the parent.
        for (;;) {
            switch (ts_.next()) {
            case Token::CloseBrace: return true;
            case Token::End: return ts_.fail(XReadStatus::Truncated, "input ends inside an object");
            case Token::Error: return false;
            case Token::Template: return ts_.fail(XReadStatus::Malformed, "template declared inside an object");
            case Token::Name: {
                std::string type(ts_.text()), name;
                if (!readObjectHeader(name) || !child(type, name))
                    return false;
                break;
            }
            case Token::OpenBrace: {
                std::string name;
                if (!readReference(name) || !reference(name))
                    return false;
                break;
            }
            default: break;  // strings, ids and values past what the template holds
            }
        }
    }

    // Finishes an object whose useful fields are read: leftover values and nested objects are
    // passed over up to the closing brace. Unlike a bare skipBody, it still checks the headers of
    // the nested objects.
    bool skipChildren()
    {
        return readChildren([this](const std::string&, const std::string&) { return ts_.skipBody(); },
                            [](const std::string&) { return true; });
    }

    // Whether count entries of valuesEach values can still be in the input:
    // every value takes at least one byte, so a larger count is a lie.
    bool checkCount(uint64_t count, uint64_t valuesEach, const char* what)
    {
        // Must run before memory is sized from a count in the file. With 2400 bytes left, 1000
        // vertices of 3 values need at least 3000 bytes and are refused before any allocation. The
        // product is 64-bit, so a 32-bit count times the small factors used here cannot wrap.
        if (count * valuesEach > ts_.remaining())
            return ts_.fail(XReadStatus::Truncated,
                            std::to_string(count) + " " + what + " cannot fit in the bytes left");
        return true;
    }

    bool readTopLevelObject(const std::string& type, const std::string& name)
    {
        // Template names are matched with exact case. Top-level frames and meshes get parent -1,
        // and frame depth counts from 1.
        if (type == "Frame")
            return readFrame(name, -1, 1);
        if (type == "Mesh")
            return readMesh(name, -1);
        if (type == "Material") {
            XMaterial material;
            material.name = name;
            if (!readMaterial(material))
                return false;
            // A material without a name is still parsed, to get past it, but then dropped, as no
            // reference could find it.
            if (!name.empty())
                namedMaterials_[name] = std::move(material);  // a later definition of a name wins
            return true;
        }
        if (type == "AnimationSet")
            return readAnimationSet(name);
        if (type == "AnimTicksPerSecond") {
            uint32_t ticks = 0;
            if (!ts_.readUint(ticks) || !skipChildren())
                return false;
            // A later rate replaces an earlier one. Animation sets already read are brought up to
            // date in finish().
            file_.ticksPerSecond = ticks;
            file_.hasTicksPerSecond = true;
            return true;
        }
        return ts_.skipBody();
    }

    bool readFrame(const std::string& name, int parent, int depth)
    {
        // Nested frames recurse on the call stack, so this bound limits stack use by the input. A
        // frame at exactly maxXNestingDepth is still accepted.
        if (depth > maxXNestingDepth)
            return ts_.fail(XReadStatus::TooDeep, "frames nested deeper than " + std::to_string(maxXNestingDepth));
        // The frame is addressed by index from here on, not by reference: reading a child frame
        // appends to file_.frames and may move its elements. As a frame is appended before its
        // children, a parent's index is lower than those of its children.
        int index = int(file_.frames.size());
        file_.frames.emplace_back();
        file_.frames.back().name = name;
        file_.frames.back().parent = parent;
        if (parent >= 0)
            file_.frames[size_t(parent)].children.push_back(index);
        auto child = [&](const std::string& type, const std::string& childName) {
            if (type == "FrameTransformMatrix") {
                // Read into a local and stored once the object is complete. If a frame holds
                // several matrices, the last one stands.
                XMatrix m;
                if (!ts_.readFloats(m.data(), 16) || !skipChildren())
                    return false;
                file_.frames[size_t(index)].transform = m;
                return true;
            }
            if (type == "Frame")
                return readFrame(childName, index, depth + 1);
            if (type == "Mesh") {
                // The index is taken before the mesh exists. This holds because readMesh appends
                // exactly one mesh on success and nothing inside a mesh body appends another; on
                // failure the whole file is discarded.
                file_.frames[size_t(index)].meshes.push_back(int(file_.meshes.size()));
                return readMesh(childName, index);
            }
            return ts_.skipBody();
        };
        // References inside a frame are read past and attach nothing to it.
        return readChildren(child, [](const std::string&) { return true; });
    }

    bool readMesh(const std::string& name, int frame);
    bool readIndexedFaces(uint32_t faceCount, uint32_t vertexCount, xmesh::FaceList& faces, const char* what);
    bool readMeshChild(const std::string& type, xmesh::RawMesh& raw);
    bool readMaterialList(xmesh::RawMesh& raw);
    bool readMaterial(XMaterial& material);
    bool readSkinWeights(xmesh::RawMesh& raw);
    bool readAnimationSet(const std::string& name);
    bool readAnimation(XAnimation& animation);
    bool readAnimationKey(XAnimation& animation);

    bool finish()
    {
        // Gives the file's final rate to the sets that were read before any rate was known. When
        // the file has none, they just get the default they already had.
        for (size_t i = 0; i < file_.animationSets.size(); ++i)
            if (!setHadTicks_[i])
                file_.animationSets[i].ticksPerSecond = file_.ticksPerSecond;
        return true;
    }

    TokenStream& ts_;
    XFile& file_;
    // Filled as top-level materials are met, so a material list can refer only to materials that
    // stand before it in the file.
    std::unordered_map<std::string, XMaterial> namedMaterials_;  // top-level materials by name
    // Runs parallel to file_.animationSets: both must be appended to together, as finish() indexes
    // them with the same number.
    std::vector<bool> setHadTicks_;  // per animation set: a rate was given before it
};

// Reads faceCount faces, each a corner count followed by that many indexes. A triangle 0,1,2 and
// then a quad 0,2,3,4 give starts {0, 3, 7} and seven corners. Faces with fewer than three corners
// are kept, which preserves the face numbering; buildTriangles makes no triangle from them.
bool ObjectReader::readIndexedFaces(uint32_t faceCount, uint32_t vertexCount, xmesh::FaceList& faces,
                                    const char* what)
{
    if (!checkCount(faceCount, 1, what))
        return false;
    // Clears what an earlier object of the same kind may have left, so that starts begins with a
    // single 0.
    faces = {};
    faces.starts.reserve(size_t(faceCount) + 1);
    faces.starts.push_back(0);
    for (uint32_t f = 0; f < faceCount; ++f) {
        uint32_t corners = 0;
        if (!ts_.readUint(corners) || !checkCount(corners, 1, "face corners"))
            return false;
        for (uint32_t c = 0; c < corners; ++c) {
            uint32_t index = 0;
            if (!ts_.readUint(index))
                return false;
            // buildMesh uses these indexes without checking them again, so none may reach it out
            // of range.
            if (index >= vertexCount)
                return ts_.fail(XReadStatus::OutOfRange, std::string(what) + " " + std::to_string(f) + " uses index " +
                                                             std::to_string(index) + " of " +
                                                             std::to_string(vertexCount));
            faces.corners.push_back(index);
        }
        faces.starts.push_back(uint32_t(faces.corners.size()));
    }
    return true;
}

bool ObjectReader::readMesh(const std::string& name, int frame)
{
    xmesh::RawMesh raw;
    uint32_t vertexCount = 0, faceCount = 0;
    // Positions and faces come before any child in a mesh, and the children are checked against
    // both counts, so this order is required.
    if (!ts_.readUint(vertexCount) || !checkCount(vertexCount, 3, "vertices"))
        return false;
    raw.positions.resize(vertexCount);
    if (!ts_.readFloats(floatsOf(raw.positions), size_t(vertexCount) * 3) || !ts_.readUint(faceCount) ||
        !readIndexedFaces(faceCount, vertexCount, raw.faces, "face"))
        return false;
    auto child = [&](const std::string& type, const std::string&) { return readMeshChild(type, raw); };
    if (!readChildren(child, [](const std::string&) { return true; }))
        return false;
    XMesh mesh;
    mesh.name = name;
    mesh.frame = frame;
    // Conversion waits until all children are read, since normals, colours and skin weights may
    // come in any order and splitting vertices affects them all. It moves data out of raw, which
    // must not be used afterwards.
    xmesh::buildMesh(raw, mesh);
    file_.meshes.push_back(std::move(mesh));
    return true;
}

bool ObjectReader::readMeshChild(const std::string& type, xmesh::RawMesh& raw)
{
    uint32_t vertexCount = uint32_t(raw.positions.size());
    uint32_t faceCount = uint32_t(raw.faces.faceCount());
    if (type == "MeshNormals") {
        uint32_t normalCount = 0, normalFaces = 0;
        // Normals have a count of their own, unrelated to the vertex count, so the faces read
        // below are checked against normalCount.
        if (!ts_.readUint(normalCount) || !checkCount(normalCount, 3, "normals"))
            return false;
        raw.normals.resize(normalCount);
        if (!ts_.readFloats(floatsOf(raw.normals), size_t(normalCount) * 3) || !ts_.readUint(normalFaces))
            return false;
        if (normalFaces != faceCount)
            return ts_.fail(XReadStatus::Malformed, "normals given for " + std::to_string(normalFaces) + " faces of " +
                                                        std::to_string(faceCount));
        raw.hasNormals = true;
        if (!readIndexedFaces(normalFaces, normalCount, raw.normalFaces, "normal face"))
            return false;
        // Equal starts mean equal corner counts face by face. splitVertices depends on it: it
        // pairs corner c of the faces with corner c of the normal faces by position in the list
        // alone. Starts of {0, 3, 7} against {0, 4, 7} have the same total but would pair wrong
        // corners.
        if (raw.normalFaces.starts != raw.faces.starts)
            return ts_.fail(XReadStatus::Malformed, "normal faces do not have the corners of the faces");
        return skipChildren();
    }
    if (type == "MeshTextureCoords") {
        uint32_t count = 0;
        // The count is not compared with the vertex count: buildMesh fills missing coordinates
        // with zero and ignores surplus ones.
        if (!ts_.readUint(count) || !checkCount(count, 2, "texture coordinates"))
            return false;
        raw.texCoords.resize(count);
        raw.hasTexCoords = true;
        return ts_.readFloats(floatsOf(raw.texCoords), size_t(count) * 2) && skipChildren();
    }
    if (type == "MeshVertexColors") {
        uint32_t count = 0;
        if (!ts_.readUint(count) || !checkCount(count, 5, "vertex colours"))
            return false;
        // Entries carry their own vertex index and may leave vertices out; those stay white with
        // alpha 1. If an index is repeated, its last colour stands. The factor 5 above is the
        // index plus four components.
        raw.colours.assign(vertexCount, {1, 1, 1, 1});
        raw.hasColours = true;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index = 0;
            std::array<float, 4> rgba;
            if (!ts_.readUint(index) || !ts_.readFloats(rgba.data(), 4))
                return false;
            if (index >= vertexCount)
                return ts_.fail(XReadStatus::OutOfRange, "vertex colour for vertex " + std::to_string(index) + " of " +
                                                             std::to_string(vertexCount));
            raw.colours[index] = rgba;
        }
        return skipChildren();
    }
    if (type == "MeshMaterialList")
        return readMaterialList(raw);
    if (type == "XSkinMeshHeader") {
        raw.hasSkinHeader = true;
        return ts_.readUint(raw.maxWeightsPerVertex) && ts_.readUint(raw.maxWeightsPerFace) &&
               ts_.readUint(raw.boneCount) && skipChildren();
    }
    if (type == "SkinWeights")
        return readSkinWeights(raw);
    return ts_.skipBody();
}

bool ObjectReader::readMaterialList(xmesh::RawMesh& raw)
{
    uint32_t materialCount = 0, indexCount = 0;
    // Only indexCount sizes memory here, so only it is checked against the bytes left.
    // materialCount is compared later with the materials really found.
    if (!ts_.readUint(materialCount) || !ts_.readUint(indexCount) || !checkCount(indexCount, 1, "face materials"))
        return false;
    raw.hasMaterialList = true;
    raw.faceMaterials.resize(indexCount);
    for (uint32_t& index : raw.faceMaterials) {
        if (!ts_.readUint(index))
            return false;
        // With zero materials any index is let through, because buildTriangles sets every
        // triangle's material to 0 when the mesh has none.
        if (materialCount > 0 && index >= materialCount)
            return ts_.fail(XReadStatus::OutOfRange, "face uses material " + std::to_string(index) + " of " +
                                                         std::to_string(materialCount));
    }
    // Inline materials and references are appended to one list in file order, and the face indexes
    // count along that order. Other objects are skipped and take no place in it.
    auto child = [&](const std::string& type, const std::string& name) {
        if (type != "Material")
            return ts_.skipBody();
        XMaterial material;
        material.name = name;
        if (!readMaterial(material))
            return false;
        raw.materials.push_back(std::move(material));
        return true;
    };
    auto reference = [&](const std::string& name) {
        if (auto it = namedMaterials_.find(name); it != namedMaterials_.end()) {
            // Copied, not moved, since several meshes may refer to the same named material.
            raw.materials.push_back(it->second);
            return true;
        }
        return ts_.fail(XReadStatus::Malformed, "material list names material {" + name + "}, which is not defined");
    };
    if (!readChildren(child, reference))
        return false;
    // The face indexes were checked against the declared count, so they are valid for
    // raw.materials only if it holds exactly that many.
    if (raw.materials.size() != materialCount)
        return ts_.fail(XReadStatus::Malformed, "material list declares " + std::to_string(materialCount) +
                                                    " materials and holds " + std::to_string(raw.materials.size()));
    return true;
}

bool ObjectReader::readMaterial(XMaterial& material)
{
    // The eleven fixed values come in this order: four diffuse, one power, three specular, three
    // emissive.
    if (!ts_.readFloats(material.diffuse.data(), 4) || !ts_.readFloat(material.power) ||
        !ts_.readFloats(material.specular.data(), 3) || !ts_.readFloats(material.emissive.data(), 3))
        return false;
    auto child = [&](const std::string& type, const std::string&) {
        // Exporters spell this template both ways.
        if (!equalsIgnoringCase(type, "TextureFilename"))
            return ts_.skipBody();
        return ts_.readString(material.textureName) && skipChildren();
    };
    return readChildren(child, [](const std::string&) { return true; });
}

bool ObjectReader::readSkinWeights(xmesh::RawMesh& raw)
{
    XSkinWeights skin;
    uint32_t count = 0;
    // Each entry costs two values, an index and a weight, hence the factor 2. The indexes all come
    // first, then all the weights, then the 16 values of the offset matrix, so the loops cannot be
    // merged.
    if (!ts_.readString(skin.boneName) || !ts_.readUint(count) || !checkCount(count, 2, "skin weights"))
        return false;
    skin.vertices.resize(count);
    skin.weights.resize(count);
    for (uint32_t& v : skin.vertices) {
        if (!ts_.readUint(v))
            return false;
        // mapSkinWeights uses these indexes directly into tables sized by position, so the limit
        // is the number of positions in the file, not of the vertices after splitting.
        if (v >= raw.positions.size())
            return ts_.fail(XReadStatus::OutOfRange, "bone " + skin.boneName + " weighs vertex " + std::to_string(v) +
                                                         " of " + std::to_string(raw.positions.size()));
    }
    if (!ts_.readFloats(skin.weights.data(), count) || !ts_.readFloats(skin.offset.data(), 16) || !skipChildren())
        return false;
    raw.skinWeights.push_back(std::move(skin));
    return true;
}

bool ObjectReader::readAnimationSet(const std::string& name)
{
    XAnimationSet set;
    set.name = name;
    // Provisional when no rate has been read yet; finish() then replaces it.
    set.ticksPerSecond = file_.ticksPerSecond;
    auto child = [&](const std::string& type, const std::string& childName) {
        if (type != "Animation")
            return ts_.skipBody();
        XAnimation animation;
        animation.name = childName;
        if (!readAnimation(animation))
            return false;
        set.animations.push_back(std::move(animation));
        return true;
    };
    if (!readChildren(child, [](const std::string&) { return true; }))
        return false;
    file_.animationSets.push_back(std::move(set));
    // Records whether a rate stood before this set. With set A, rate 30, set B, rate 60, A has
    // false and ends with 60, while B has true and keeps 30.
    setHadTicks_.push_back(file_.hasTicksPerSecond);
    return true;
}

bool ObjectReader::readAnimation(XAnimation& animation)
{
    auto child = [&](const std::string& type, const std::string&) {
        if (type == "AnimationKey")
            return readAnimationKey(animation);
        if (type == "AnimationOptions") {
            uint32_t open = 0;
            if (!ts_.readUint(open) || !ts_.readUint(animation.positionQuality))
                return false;
            animation.open = open != 0;
            return skipChildren();
        }
        return ts_.skipBody();
    };
    // The reference names the frame being animated, and a later one replaces it. Whether such a
    // frame exists is not checked here.
    auto reference = [&](const std::string& name) {
        animation.frameName = name;
        return true;
    };
    if (!readChildren(child, reference))
        return false;
    // Without a named reference the animation's own name serves as the frame name. Both may be
    // empty, so users of frameName must allow for that.
    if (animation.frameName.empty())
        animation.frameName = animation.name;
    return true;
}

// Appends to the animation's key lists, so several key objects of one type add up. Keys stay in
// file order and their times are not checked for being ascending.
bool ObjectReader::readAnimationKey(XAnimation& animation)
{
    uint32_t keyType = 0, keyCount = 0;
    if (!ts_.readUint(keyType) || !ts_.readUint(keyCount))
        return false;
    // 3 is the matrix key of some older exporters, 4 the documented one.
    static constexpr uint32_t valuesOfType[] = {4, 3, 3, 16, 16};
    // Must come before the table lookup below, which has entries for types 0 to 4 only.
    if (keyType > 4)
        return ts_.fail(XReadStatus::Malformed, "animation key of unknown type " + std::to_string(keyType));
    uint32_t wanted = valuesOfType[keyType];
    // Each key also carries its time and its value count, hence the 2. A hundred rotation keys
    // need at least 100 * (2 + 4) = 600 bytes.
    if (!checkCount(keyCount, 2 + wanted, "animation keys"))
        return false;
    for (uint32_t k = 0; k < keyCount; ++k) {
        uint32_t time = 0, valueCount = 0;
        if (!ts_.readUint(time) || !ts_.readUint(valueCount))
            return false;
        // The count repeated in each key must agree with the type, because the reads below take a
        // fixed number of values.
        if (valueCount != wanted)
            return ts_.fail(XReadStatus::Malformed, "animation key of type " + std::to_string(keyType) + " with " +
                                                        std::to_string(valueCount) + " values");
        bool ok = true;
        // Each key is appended first and its values are read in place. The pointer is used before
        // the next append, which could move the list. Types 3 and 4 share the matrix list.
        switch (keyType) {
        case 0: ok = ts_.readFloats(animation.rotations.emplace_back(XRotationKey{time, {}}).wxyz.data(), 4); break;
        case 1: ok = ts_.readFloats(animation.scales.emplace_back(XVectorKey{time, {}}).value.data(), 3); break;
        case 2: ok = ts_.readFloats(animation.positions.emplace_back(XVectorKey{time, {}}).value.data(), 3); break;
        default: ok = ts_.readFloats(animation.matrices.emplace_back(XMatrixKey{time, {}}).value.data(), 16); break;
        }
        if (!ok)
            return false;
    }
    return skipChildren();
}

}  // namespace

XReadResult readXFile(std::span<const uint8_t> bytes)
{
    XReadResult result;
    xfile::Header header;
    if (!xfile::readHeader(bytes, header)) {
        result.status = XReadStatus::NotXFile;
        result.message = "not a model file of a known format";
        return result;
    }
    // Declared outside the branch because body and the token stream only view these bytes; it must
    // live until reading is done.
    std::vector<uint8_t> inflated;
    // subspan(16) is undefined on shorter input, so this line depends on readHeader having
    // accepted the header first.
    std::span<const uint8_t> body = bytes.subspan(16);
    if (header.compressed) {
        if (!xfile::inflateBody(body, inflated, result.message)) {
            result.status = XReadStatus::Compression;
            return result;
        }
        body = inflated;
    }
    TokenStream tokens(body, header.encoding, header.doubles);
    // The reader writes straight into result.file, so a failure can leave it partly filled.
    ObjectReader reader(tokens, result.file);
    if (!reader.readFile()) {
        // Takes the stream's own fault where there is one; Malformed covers a failure for which
        // the stream recorded none.
        result.status = tokens.failed() ? tokens.status() : XReadStatus::Malformed;
        result.message = tokens.message();
        result.offset = tokens.faultOffset();
        // Drops the partly read model, so a failed result holds an empty file and not one with
        // frames or meshes missing.
        result.file = XFile{};
        return result;
    }
    result.status = XReadStatus::Ok;
    return result;
}

}  // namespace formats
