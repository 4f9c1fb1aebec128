#pragma once
// The physics SDK object: global parameters and the factory of scenes, meshes, height fields and
// CCD skeletons.
// Several SDK objects may live side by side; each owns what it created and releases what is left
// when it is released.

#include <memory>

#include "Platform/PhysicsSDK/NxClothMesh.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxHeightField.h"
#include "Platform/PhysicsSDK/NxMeshes.h"
#include "Platform/PhysicsSDK/NxScene.h"

// Global parameters (NxPhysicsSDK::setParameter). Values not listed here are valid indices below
// NX_PARAMS_NUM_VALUES that this layer only stores.
enum NxParameter
{
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,                    // default 0.025
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2, // default 0.15 squared
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3, // default 0.14 squared
    NX_BOUNCE_THRESHOLD = 4,              // default -2
    NX_DYN_FRICT_SCALING = 5,             // default 1
    NX_STA_FRICT_SCALING = 6,             // default 1
    NX_MAX_ANGULAR_VELOCITY = 7,          // default 7
    NX_CONTINUOUS_CD = 8,                 // default 0
    NX_VISUALIZATION_SCALE = 9,           // default 0
    NX_CCD_EPSILON = 73,                  // default 0.01
    NX_IMPROVED_SPRING_SOLVER = 98,       // default 1
    NX_PARAMS_NUM_VALUES = 99,
};

enum NxSDKCreateError
{
    NXCE_NO_ERROR = 0,
    NXCE_SDK_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
    NXCE_BUNDLE_ERROR = 7,
};

enum NxSDKCreationFlag
{
    NX_SDKF_NO_HARDWARE = 0x80000000u,
};

// Creation settings; this layer keeps them and uses none (there is no hardware).
class NxPhysicsSDKDesc
{
public:
    NxU32 hwPageSize;
    NxU32 hwPageMaxCount;
    NxU32 hwConvexMax;
    NxU32 cookerThreadMask;
    NxU32 flags;
    NxU32 gpuHeapSize;
    NxU32 meshCacheSize;

    NxPhysicsSDKDesc() { setToDefault(); }
    // 65536, 256, 2048, 0, 0, 32, 0xFFFFFFFF.
    void setToDefault();
    // The page size is a power of two.
    bool isValid() const;
};

class NxPhysicsSDK
{
public:
    // Releases the SDK with every scene, mesh and skeleton still alive.
    void release();

    // Answers false (reported) for an index outside the table or a non-finite value.
    bool setParameter(NxParameter parameter, NxReal value);
    NxReal getParameter(NxParameter parameter) const;

    NxScene* createScene(const NxSceneDesc& desc);
    void releaseScene(NxScene& scene);
    NxU32 getNbScenes() const { return static_cast<NxU32>(m_Scenes.size()); }
    NxScene* getScene(NxU32 i) const { return i < m_Scenes.size() ? m_Scenes[i] : nullptr; }

    // Meshes from cooked streams (NxCookTriangleMesh / NxCookConvexMesh). A stream that is not
    // cooked data of the kind, truncated or corrupt, is reported and answers null.
    NxTriangleMesh* createTriangleMesh(const NxStream& stream);
    // A mesh still used by shapes is reported and kept.
    void releaseTriangleMesh(NxTriangleMesh& mesh);
    NxU32 getNbTriangleMeshes() const { return static_cast<NxU32>(m_TriangleMeshes.size()); }
    NxConvexMesh* createConvexMesh(const NxStream& stream);
    void releaseConvexMesh(NxConvexMesh& mesh);
    NxU32 getNbConvexMeshes() const { return static_cast<NxU32>(m_ConvexMeshes.size()); }

    // A cloth mesh from a stream of NxCookClothMesh, or null (reported) as for the meshes above.
    NxClothMesh* createClothMesh(const NxStream& stream);
    // A mesh still used by cloths is reported and kept.
    void releaseClothMesh(NxClothMesh& mesh);
    NxU32 getNbClothMeshes() const { return static_cast<NxU32>(m_ClothMeshes.size()); }
    // Whether the mesh is a live cloth mesh of this SDK.
    bool hasClothMesh(const NxClothMesh* mesh) const;

    // A height field holding a copy of the description's samples, or null (reported) for an
    // invalid description.
    NxHeightField* createHeightField(const NxHeightFieldDesc& desc);
    // A field still used by shapes is reported and kept.
    void releaseHeightField(NxHeightField& field);
    NxU32 getNbHeightFields() const { return static_cast<NxU32>(m_HeightFields.size()); }

    // A skeleton from a valid closed triangle mesh, or null.
    NxCCDSkeleton* createCCDSkeleton(const NxSimpleTriangleMesh& mesh);
    void releaseCCDSkeleton(NxCCDSkeleton& skeleton);
    NxU32 getNbCCDSkeletons() const { return static_cast<NxU32>(m_Skeletons.size()); }

    NxUserOutputStream* getOutputStream() const { return m_Output; }
    NxUserAllocator* getAllocator() const { return m_Allocator; }
    // Sends an error to the output stream (when there is one).
    void report(NxErrorCode code, const char* message, const char* file, int line) const;

private:
    friend NxPhysicsSDK* NxCreatePhysicsSDK(NxU32, NxUserAllocator*, NxUserOutputStream*, const NxPhysicsSDKDesc&,
                                            NxSDKCreateError*);
    NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output, const NxPhysicsSDKDesc& desc);
    ~NxPhysicsSDK();
    NxPhysicsSDK(const NxPhysicsSDK&) = delete;
    NxPhysicsSDK& operator=(const NxPhysicsSDK&) = delete;

    NxUserAllocator* m_Allocator;
    NxUserOutputStream* m_Output;
    NxPhysicsSDKDesc m_Desc;
    NxReal m_Parameters[NX_PARAMS_NUM_VALUES];
    std::vector<NxScene*> m_Scenes;
    std::vector<NxTriangleMesh*> m_TriangleMeshes;
    std::vector<NxConvexMesh*> m_ConvexMeshes;
    std::vector<NxClothMesh*> m_ClothMeshes;
    std::vector<NxHeightField*> m_HeightFields;
    std::vector<NxCCDSkeleton*> m_Skeletons;
};

// Creates an SDK for version NX_PHYSICS_SDK_VERSION; null (with the reason in errorCode) for
// another version or an invalid description. allocator and outputStream may be null.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
