#pragma once
// Foundation of the physics SDK layer: scalar types, the small math types (vectors, quaternions,
// 3x3 and 3x4 matrices, bounds, rays), the byte stream and the user callbacks for errors and
// memory. Depends on nothing of the engine.
//
// Conventions: matrices act on column vectors (v' = M v); an NxMat34 is a rotation M followed by a
// translation t (v' = M v + t). Angles are radians unless a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef uint8_t NxU8;
typedef uint16_t NxU16;
typedef int16_t NxI16;
typedef uint32_t NxU32;
typedef int32_t NxI32;
typedef float NxF32;
typedef double NxF64;
typedef float NxReal;

typedef NxU16 NxCollisionGroup; // shape collision group, 0..31
typedef NxU16 NxActorGroup;     // actor group of the contact-report pair table
typedef NxU16 NxMaterialIndex;

// Version passed to NxCreatePhysicsSDK and NxGetCookingLib.
const NxU32 NX_PHYSICS_SDK_VERSION = 0x02080300;

const NxReal NX_MAX_REAL = 3.4028234663852886e+38f;
const NxReal NX_MAX_F32 = NX_MAX_REAL;
const NxU32 NX_NUM_COLLISION_GROUPS = 32;

// ---------------------------------------------------------------------------------------------
// Math

class NxVec3
{
public:
    NxReal x, y, z;

    NxVec3() : x(0), y(0), z(0) {}
    explicit NxVec3(NxReal v) : x(v), y(v), z(v) {}
    NxVec3(NxReal ax, NxReal ay, NxReal az) : x(ax), y(ay), z(az) {}
    explicit NxVec3(const NxReal* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void set(NxReal ax, NxReal ay, NxReal az) { x = ax; y = ay; z = az; }
    void set(const NxReal* v) { x = v[0]; y = v[1]; z = v[2]; }
    void get(NxReal* v) const { v[0] = x; v[1] = y; v[2] = z; }
    void zero() { x = y = z = 0; }
    const NxReal* get() const { return &x; }
    NxReal& operator[](int i) { return (&x)[i]; }
    NxReal operator[](int i) const { return (&x)[i]; }

    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    bool isFinite() const;
    NxReal magnitude() const;
    NxReal magnitudeSquared() const { return x * x + y * y + z * z; }
    NxReal distance(const NxVec3& v) const { return (*this - v).magnitude(); }
    // Normalises in place and returns the old length; a zero vector stays zero.
    NxReal normalize();
    NxReal dot(const NxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    NxVec3 cross(const NxVec3& v) const { return NxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }

    NxVec3 operator-() const { return NxVec3(-x, -y, -z); }
    NxVec3 operator+(const NxVec3& v) const { return NxVec3(x + v.x, y + v.y, z + v.z); }
    NxVec3 operator-(const NxVec3& v) const { return NxVec3(x - v.x, y - v.y, z - v.z); }
    NxVec3 operator*(NxReal f) const { return NxVec3(x * f, y * f, z * f); }
    NxVec3 operator/(NxReal f) const { return NxVec3(x / f, y / f, z / f); }
    NxVec3& operator+=(const NxVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    NxVec3& operator-=(const NxVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    NxVec3& operator*=(NxReal f) { x *= f; y *= f; z *= f; return *this; }
    bool operator==(const NxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const NxVec3& v) const { return !(*this == v); }
};

inline NxVec3 operator*(NxReal f, const NxVec3& v) { return v * f; }

// Unit quaternion (x, y, z vector part, w scalar part).
class NxQuat
{
public:
    NxReal x, y, z, w;

    NxQuat() : x(0), y(0), z(0), w(1) {}
    NxQuat(const NxVec3& v, NxReal s) : x(v.x), y(v.y), z(v.z), w(s) {}

    void id() { x = y = z = 0; w = 1; }
    void setXYZW(NxReal ax, NxReal ay, NxReal az, NxReal aw) { x = ax; y = ay; z = az; w = aw; }
    void setWXYZ(NxReal aw, NxReal ax, NxReal ay, NxReal az) { x = ax; y = ay; z = az; w = aw; }
    void getXYZW(NxReal* v) const { v[0] = x; v[1] = y; v[2] = z; v[3] = w; }
    // The rotation of angleRadians about the unit axis.
    void fromAngleAxisFast(NxReal angleRadians, const NxVec3& axis);
    // The same with the angle in degrees.
    void fromAngleAxis(NxReal angleDegrees, const NxVec3& axis);
    bool isFinite() const;
    NxReal magnitude() const;
    void normalize();
    void conjugate() { x = -x; y = -y; z = -z; }
    NxVec3 rot(const NxVec3& v) const;    // rotates v
    NxVec3 invRot(const NxVec3& v) const; // rotates v by the inverse
    void multiply(const NxQuat& left, const NxQuat& right); // this = left * right
    NxQuat operator*(const NxQuat& q) const { NxQuat r; r.multiply(*this, q); return r; }
    bool operator==(const NxQuat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
};

// 3x3 matrix stored by rows.
class NxMat33
{
public:
    NxReal m[3][3];

    NxMat33() { id(); }
    NxMat33(const NxVec3& row0, const NxVec3& row1, const NxVec3& row2);
    explicit NxMat33(const NxQuat& q) { fromQuat(q); }

    void id();
    void zero();
    bool isIdentity() const;
    bool isFinite() const;
    // Orthonormal with determinant +1, within tolerance.
    bool isRotation(NxReal tolerance = 1e-3f) const;

    NxReal& operator()(int row, int column) { return m[row][column]; }
    NxReal operator()(int row, int column) const { return m[row][column]; }
    void setRow(int row, const NxVec3& v) { m[row][0] = v.x; m[row][1] = v.y; m[row][2] = v.z; }
    void setColumn(int column, const NxVec3& v) { m[0][column] = v.x; m[1][column] = v.y; m[2][column] = v.z; }
    void getRow(int row, NxVec3& v) const { v.set(m[row][0], m[row][1], m[row][2]); }
    void getColumn(int column, NxVec3& v) const { v.set(m[0][column], m[1][column], m[2][column]); }
    NxVec3 getRow(int row) const { return NxVec3(m[row][0], m[row][1], m[row][2]); }
    NxVec3 getColumn(int column) const { return NxVec3(m[0][column], m[1][column], m[2][column]); }
    void setRowMajor(const NxReal* v);
    void setColumnMajor(const NxReal* v);
    void getRowMajor(NxReal* v) const;
    void getColumnMajor(NxReal* v) const;

    void fromQuat(const NxQuat& q);
    void toQuat(NxQuat& q) const;
    void setTransposed() { *this = getTransposed(); }
    NxMat33 getTransposed() const;
    bool getInverse(NxMat33& dest) const; // false when singular
    NxReal determinant() const;

    NxVec3 operator*(const NxVec3& v) const;
    NxMat33 operator*(const NxMat33& b) const;
    void multiply(const NxVec3& src, NxVec3& dst) const { dst = *this * src; }
    void multiplyByTranspose(const NxVec3& src, NxVec3& dst) const; // dst = transpose(this) * src
    bool operator==(const NxMat33& b) const;
};

// Rigid transform: rotation M, then translation t.
class NxMat34
{
public:
    NxMat33 M;
    NxVec3 t;

    NxMat34() : M(), t() {}
    NxMat34(const NxMat33& rotation, const NxVec3& translation) : M(rotation), t(translation) {}

    void id() { M.id(); t.zero(); }
    bool isIdentity() const { return M.isIdentity() && t.isZero(); }
    bool isFinite() const { return M.isFinite() && t.isFinite(); }

    NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
    NxMat34 operator*(const NxMat34& b) const { return NxMat34(M * b.M, M * b.t + t); }
    void multiply(const NxVec3& src, NxVec3& dst) const { dst = *this * src; }
    void multiply(const NxMat34& left, const NxMat34& right) { *this = left * right; }
    // Inverse when M is a rotation (transpose); exact for the poses this layer keeps.
    bool getInverseRT(NxMat34& dest) const;
    // General inverse; false when M is singular.
    bool getInverse(NxMat34& dest) const;
    void multiplyByInverseRT(const NxVec3& src, NxVec3& dst) const; // dst = inverse(this) * src

    // 4x4 float arrays: column-major has the translation in elements 12..14, row-major in 3, 7, 11.
    void setColumnMajor44(const NxReal* v);
    void getColumnMajor44(NxReal* v) const;
    void setRowMajor44(const NxReal* v);
    void getRowMajor44(NxReal* v) const;
    bool operator==(const NxMat34& b) const { return M == b.M && t == b.t; }
};

class NxBounds3
{
public:
    NxVec3 min, max;

    NxBounds3() { setEmpty(); }
    void setEmpty();
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void set(const NxVec3& minimum, const NxVec3& maximum) { min = minimum; max = maximum; }
    void setCenterExtents(const NxVec3& center, const NxVec3& extents) { min = center - extents; max = center + extents; }
    void include(const NxVec3& v);
    void combine(const NxBounds3& b);
    void getCenter(NxVec3& center) const { center = (min + max) * 0.5f; }
    void getExtents(NxVec3& extents) const { extents = (max - min) * 0.5f; }
    bool intersects(const NxBounds3& b) const;
    bool contain(const NxVec3& v) const;
};

// A ray; queries expect a unit direction (other lengths are normalised).
class NxRay
{
public:
    NxVec3 orig;
    NxVec3 dir;

    NxRay() {}
    NxRay(const NxVec3& origin, const NxVec3& direction) : orig(origin), dir(direction) {}
};

class NxSphere
{
public:
    NxVec3 center;
    NxReal radius = 0;

    NxSphere() {}
    NxSphere(const NxVec3& c, NxReal r) : center(c), radius(r) {}
};

// A capsule: the segment p0-p1 swept by a sphere of the radius.
class NxCapsule
{
public:
    NxVec3 p0, p1;
    NxReal radius = 0;

    NxCapsule() {}
    NxCapsule(const NxVec3& a, const NxVec3& b, NxReal r) : p0(a), p1(b), radius(r) {}
};

// ---------------------------------------------------------------------------------------------
// Arrays of descriptors (the actor descriptor's shapes).

template <class T>
class NxArray
{
public:
    void pushBack(const T& value) { m_Data.push_back(value); }
    void popBack() { m_Data.pop_back(); }
    void clear() { m_Data.clear(); }
    NxU32 size() const { return static_cast<NxU32>(m_Data.size()); }
    bool isEmpty() const { return m_Data.empty(); }
    T& operator[](NxU32 i) { return m_Data[i]; }
    const T& operator[](NxU32 i) const { return m_Data[i]; }
    T* begin() { return m_Data.data(); }
    T* end() { return m_Data.data() + m_Data.size(); }
    const T* begin() const { return m_Data.data(); }
    const T* end() const { return m_Data.data() + m_Data.size(); }

private:
    std::vector<T> m_Data;
};

// ---------------------------------------------------------------------------------------------
// Byte stream: cooking writes meshes into one, mesh creation reads them back. Reads are const
// (the position is the implementation's own state). A read that the stream cannot serve must
// leave its destination untouched and return 0.

class NxStream
{
public:
    virtual ~NxStream() {}

    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual NxF32 readFloat() const = 0;
    virtual NxF64 readDouble() const = 0;
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;

    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxF32 f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
};

// ---------------------------------------------------------------------------------------------
// Error reporting and memory.

enum NxErrorCode
{
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,  // a method was called with invalid arguments
    NXE_INVALID_OPERATION = 2,  // a method was called at the wrong time or on the wrong object
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,       // warnings; the engine does not log these
    NXE_DB_PRINT = 208,
};

enum NxAssertResponse
{
    NX_AR_CONTINUE,
    NX_AR_IGNORE,
    NX_AR_BREAKPOINT,
};

class NxUserOutputStream
{
public:
    virtual ~NxUserOutputStream() {}
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

class NxUserAllocator
{
public:
    virtual ~NxUserAllocator() {}
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check() {}
};
