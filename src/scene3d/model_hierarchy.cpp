// The model records' own behaviour: letting go of textures, the bone check
// and the frame matrices.
#include "scene3d/model_hierarchy.h"

#include "graphics2d/graphics_system.h"
#include "vm/handle_table.h"

namespace scene3d {

bool ModelMeshContainer::bonesComplete() const
{
    for (int frame : boneFrames)
        if (frame < 0)
            return false;
    return boneFrames.size() == skinWeights.size();
}

ModelHierarchy::~ModelHierarchy()
{
    if (textureOwner == nullptr)
        return;
    // Records the graphics system already let go of (at its end) are not found.
    for (const ModelMeshContainer& container : containers)
        for (uint32_t handle : container.textures)
            if (handle != 0)
                graphics2d::releaseTextureRef(
                    *textureOwner, textureOwner->handles.findAs<graphics2d::TextureRecord>(handle, vm::HandleKind::Texture));
}

void updateCombinedMatrices(ModelHierarchy& model, const glm::mat4& parent)
{
    // Parents come before their children, so one pass in order does it.
    for (ModelFrame& frame : model.frames) {
        // Row vectors: combined = transformation x parent's combined; glm keeps the transposes.
        const glm::mat4& above = frame.parent >= 0 ? model.frames[size_t(frame.parent)].combined : parent;
        frame.combined = above * frame.transformation;
    }
}

}  // namespace scene3d
