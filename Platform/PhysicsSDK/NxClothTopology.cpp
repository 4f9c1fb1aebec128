// The cloth's topology: links from the triangles, masses, normals, and tearing.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <queue>

#include "Platform/PhysicsSDK/NxClothInternal.h"

namespace
{
bool IsProper(const NxU32* t)
{
    return t[0] != t[1] && t[1] != t[2] && t[0] != t[2];
}

// Whether the cloth at rest lies flat in one plane (a closed cloth never does: its triangles'
// areas cancel out).
bool IsFlatAtRest(const NxClothState& s)
{
    const std::vector<NxVec3>& p = s.restPositions;
    NxVec3 normal;
    NxBounds3 bounds;
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
    {
        const NxVec3& a = p[s.triangles[t]];
        normal += (p[s.triangles[t + 1]] - a).cross(p[s.triangles[t + 2]] - a);
    }
    for (const NxVec3& point : p)
        bounds.include(point);
    if (p.empty() || normal.normalize() == 0)
        return false;
    const NxReal tolerance = 1e-4f * (bounds.max - bounds.min).magnitude();
    for (const NxVec3& point : p)
        if (std::fabs((point - p[0]).dot(normal)) > tolerance)
            return false;
    return true;
}

// An edge of a triangle, with the triangle's third corner.
struct EdgeRef
{
    NxU32 lo;
    NxU32 hi;
    NxU32 triangle;
    NxU32 opposite;
    bool operator<(const EdgeRef& o) const
    {
        if (lo != o.lo)
            return lo < o.lo;
        if (hi != o.hi)
            return hi < o.hi;
        return triangle < o.triangle;
    }
};

NxReal SignedVolume(const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles)
{
    double volume = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        if (!IsProper(&triangles[t]))
            continue;
        const NxVec3& a = points[triangles[t]];
        volume += a.dot(points[triangles[t + 1]].cross(points[triangles[t + 2]]));
    }
    return NxReal(volume / 6);
}
}

void NxClothBuildTopology(NxClothState& s)
{
    std::vector<EdgeRef> edges;
    edges.reserve(s.triangles.size());
    for (NxU32 t = 0; t * 3 + 2 < s.triangles.size(); ++t)
    {
        const NxU32* corners = &s.triangles[size_t(t) * 3];
        if (!IsProper(corners))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const NxU32 a = corners[k], b = corners[(k + 1) % 3];
            edges.push_back({std::min(a, b), std::max(a, b), t, corners[(k + 2) % 3]});
        }
    }
    std::sort(edges.begin(), edges.end());

    s.stretchLinks.clear();
    s.bendLinks.clear();
    bool closed = !edges.empty();
    for (size_t i = 0; i < edges.size();)
    {
        size_t end = i + 1;
        while (end < edges.size() && edges[end].lo == edges[i].lo && edges[end].hi == edges[i].hi)
            ++end;
        const EdgeRef& e = edges[i];
        s.stretchLinks.push_back({e.lo, e.hi, s.restPositions[e.lo].distance(s.restPositions[e.hi])});
        if (end - i == 2)
        {
            const NxU32 c = edges[i].opposite, d = edges[i + 1].opposite;
            if (c != d)
                s.bendLinks.push_back({c, d, s.restPositions[c].distance(s.restPositions[d])});
        }
        else
            closed = false;
        i = end;
    }
    s.closed = closed;
    s.restVolume = SignedVolume(s.restPositions, s.triangles);
}

void NxClothUpdateMasses(NxClothState& s)
{
    const size_t n = s.positions.size();
    if (!s.explicitMasses)
    {
        s.masses.assign(n, 0);
        for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
        {
            const NxU32* c = &s.triangles[t];
            if (!IsProper(c))
                continue;
            const NxVec3& a = s.restPositions[c[0]];
            const NxReal area = 0.5f * (s.restPositions[c[1]] - a).cross(s.restPositions[c[2]] - a).magnitude();
            for (int k = 0; k < 3; ++k)
                s.masses[c[k]] += s.density * area / 3;
        }
        // Particles without area (no proper triangle) weigh as much as an average one.
        double sum = 0;
        size_t weighed = 0;
        for (NxReal m : s.masses)
            if (m > 0)
            {
                sum += m;
                ++weighed;
            }
        const NxReal fallback = weighed > 0 ? NxReal(sum / double(weighed)) : s.density;
        // Masses too small to invert stay invertible.
        for (NxReal& m : s.masses)
            m = std::max(m > 0 ? m : fallback, 1e-20f);
    }
    NxClothUpdateInverseMasses(s);
}

void NxClothUpdateInverseMasses(NxClothState& s)
{
    s.tethersStale = true;
    const size_t n = s.positions.size();
    s.inverseMasses.resize(n);
    for (size_t i = 0; i < n; ++i)
        s.inverseMasses[i] = s.masses[i] > 0 ? 1 / s.masses[i] : 0;
    s.attached.assign(n, 0);
    for (const NxClothAttachment& a : s.attachments)
    {
        s.inverseMasses[a.particle] = 0;
        s.attached[a.particle] = NxU8(kNxClothAttached | (a.flags & (NX_CLOTH_ATTACHMENT_TWOWAY | NX_CLOTH_ATTACHMENT_TEARABLE)));
    }
    // A skinned particle without room to move is held at its target.
    const size_t constrained = std::min(std::min(s.coefficients.size(), s.constrainPositions.size()), n);
    for (size_t i = 0; i < constrained; ++i)
        if (s.coefficients[i].maxDistance <= 0)
            s.inverseMasses[i] = 0;
}

void NxClothBuildTethers(NxClothState& s)
{
    s.tethers.clear();
    s.tethersStale = false;
    const NxU32 n = static_cast<NxU32>(s.positions.size());
    // The stretch links around each particle (compressed rows).
    std::vector<NxU32> start(n + 1, 0);
    for (const NxClothLink& link : s.stretchLinks)
    {
        ++start[link.a + 1];
        ++start[link.b + 1];
    }
    for (NxU32 i = 0; i < n; ++i)
        start[i + 1] += start[i];
    std::vector<NxU32> around(start[n]);
    std::vector<NxU32> fill(start.begin(), start.end() - 1);
    for (NxU32 k = 0; k < s.stretchLinks.size(); ++k)
    {
        around[fill[s.stretchLinks[k].a]++] = k;
        around[fill[s.stretchLinks[k].b]++] = k;
    }
    // Shortest rest distances from the anchors, ties to the lower particle.
    std::vector<double> distance(n, -1);
    std::vector<NxU32> anchor(n, n);
    typedef std::pair<double, NxU32> Entry;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    for (const NxClothAttachment& a : s.attachments)
        if (!(a.flags & NX_CLOTH_ATTACHMENT_TEARABLE) && distance[a.particle] != 0)
        {
            distance[a.particle] = 0;
            anchor[a.particle] = a.particle;
            open.push(Entry(0, a.particle));
        }
    while (!open.empty())
    {
        const auto [d, i] = open.top();
        open.pop();
        if (d > distance[i])
            continue;
        for (NxU32 k = start[i]; k < start[i + 1]; ++k)
        {
            const NxClothLink& link = s.stretchLinks[around[k]];
            const NxU32 j = link.a == i ? link.b : link.a;
            const double through = d + link.rest;
            if (distance[j] < 0 || through < distance[j])
            {
                distance[j] = through;
                anchor[j] = anchor[i];
                open.push(Entry(through, j));
            }
        }
    }
    // Paths along the edges run longer in some directions than others (a grid's diagonals all
    // lean one way), so on a flat cloth the straight distance at rest is the one to keep: with the
    // path's, the anchors of a taut edge hold it unevenly and a corner swings for ever. It is kept
    // no shorter than the path over the square root of two (as far as a path strays on a grid),
    // which leaves a cloth with a notch or a hole some of the way round it.
    const bool flat = IsFlatAtRest(s);
    for (NxU32 i = 0; i < n; ++i)
        if (distance[i] > 0 && s.attached[i] == 0)
        {
            NxReal rest = NxReal(distance[i]);
            if (flat)
                rest = std::max(s.restPositions[anchor[i]].distance(s.restPositions[i]),
                                rest / std::numbers::sqrt2_v<NxReal>);
            s.tethers.push_back({anchor[i], i, rest});
        }
}

void NxClothUpdateNormals(NxClothState& s)
{
    s.normals.assign(s.positions.size(), NxVec3());
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
    {
        const NxU32* c = &s.triangles[t];
        if (!IsProper(c))
            continue;
        const NxVec3& a = s.positions[c[0]];
        const NxVec3 normal = (s.positions[c[1]] - a).cross(s.positions[c[2]] - a);
        for (int k = 0; k < 3; ++k)
            s.normals[c[k]] += normal;
    }
    for (NxVec3& normal : s.normals)
        normal.normalize();
}

bool NxClothTear(NxClothState& s)
{
    const NxU32 original = static_cast<NxU32>(s.positions.size());
    if (original >= s.capacity)
        return false;

    // The proper triangles around each particle (compressed rows).
    std::vector<NxU32> start(original + 1, 0);
    const NxU32 triangleCount = static_cast<NxU32>(s.triangles.size() / 3);
    for (NxU32 t = 0; t < triangleCount; ++t)
        if (IsProper(&s.triangles[size_t(t) * 3]))
            for (int k = 0; k < 3; ++k)
                ++start[s.triangles[size_t(t) * 3 + k] + 1];
    for (NxU32 i = 0; i < original; ++i)
        start[i + 1] += start[i];
    std::vector<NxU32> around(start[original]);
    std::vector<NxU32> fill(start.begin(), start.end() - 1);
    for (NxU32 t = 0; t < triangleCount; ++t)
        if (IsProper(&s.triangles[size_t(t) * 3]))
            for (int k = 0; k < 3; ++k)
                around[fill[s.triangles[size_t(t) * 3 + k]]++] = t;

    std::vector<NxU8> split(original, 0);
    std::vector<NxU32> moved;
    bool tore = false;
    for (const NxClothLink& link : s.stretchLinks)
    {
        if (s.positions.size() >= s.capacity)
            break;
        const NxU32 a = link.a, b = link.b;
        if (!(link.rest > 0) || !s.tearable[a] || !s.tearable[b] || split[a] || split[b])
            continue;
        if (s.positions[a].distance(s.positions[b]) <= s.tearFactor * link.rest)
            continue;
        // The end with more triangles splits: the triangles on the far side of the plane
        // through it, across the edge, go to a new particle.
        const NxU32 v = (start[b + 1] - start[b]) > (start[a + 1] - start[a]) ? b : a;
        const NxU32 w = v == a ? b : a;
        NxVec3 across = s.positions[w] - s.positions[v];
        across.normalize();
        moved.clear();
        const NxU32 count = start[v + 1] - start[v];
        for (NxU32 k = start[v]; k < start[v + 1]; ++k)
        {
            const NxU32* c = &s.triangles[size_t(around[k]) * 3];
            const NxVec3 centroid = (s.positions[c[0]] + s.positions[c[1]] + s.positions[c[2]]) / 3;
            if ((centroid - s.positions[v]).dot(across) > 0)
                moved.push_back(around[k]);
        }
        if (moved.empty() || moved.size() == count)
            continue;

        const NxU32 k = static_cast<NxU32>(s.positions.size());
        s.positions.push_back(s.positions[v]);
        s.velocities.push_back(s.velocities[v]);
        s.normals.push_back(s.normals[v]);
        s.restPositions.push_back(s.restPositions[v]);
        s.pendingAcceleration.push_back(s.pendingAcceleration[v]);
        s.parents.push_back(v);
        s.tearable.push_back(1);
        if (s.explicitMasses)
        {
            s.masses[v] *= 0.5f;
            s.masses.push_back(s.masses[v]);
        }
        else
            s.masses.push_back(s.masses[v]);
        for (size_t i = 0, attachments = s.attachments.size(); i < attachments; ++i)
            if (s.attachments[i].particle == v)
            {
                NxClothAttachment copy = s.attachments[i];
                copy.particle = k;
                s.attachments.push_back(copy);
            }
        for (NxU32 t : moved)
            for (int c = 0; c < 3; ++c)
                if (s.triangles[size_t(t) * 3 + c] == v)
                    s.triangles[size_t(t) * 3 + c] = k;
        split[v] = split[w] = 1;
        tore = true;
    }
    if (tore)
    {
        NxClothBuildTopology(s);
        NxClothUpdateMasses(s);
    }
    return tore;
}
