// The scene's cloth step: a position-based solver over each cloth's particles, and the receive
// buffers written after it. Everything it touches belongs to the scene being stepped.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"

namespace
{
// The stiffness per iteration that gives the cloth's stiffness over all iterations of a step.
NxReal IterationStiffness(NxReal stiffness, NxU32 iterations)
{
    // A stiffness above 1 would give std::pow a negative base with a fractional exponent, which is
    // NaN, so full stiffness is answered first.
    if (stiffness >= 1)
        return 1;
    // Each iteration leaves 1 - k of the error, so n of them leave (1 - k)^n, and this solves for
    // k. Stiffness 0.5 over 2 iterations gives 1 - 0.7071 = 0.2929, and 0.7071 squared leaves the
    // wanted half.
    return 1 - std::pow(1 - stiffness, 1.0f / NxReal(iterations));
}

// One sweep over the links, from the first or (backwards) from the last.
void ProjectLinks(NxClothState& s, const std::vector<NxClothLink>& links, NxReal stiffness, bool pullAttachments,
                  bool backwards)
{
    NxVec3* p = s.positions.data();
    const NxReal* w = s.inverseMasses.data();
    const size_t count = links.size();
    for (size_t k = 0; k < count; ++k)
    {
        const NxClothLink& link = links[backwards ? count - 1 - k : k];
        const NxReal wa = w[link.a], wb = w[link.b];
        const NxReal sum = wa + wb;
        // Two held ends cannot move, and their zero sum would be divided by below.
        if (sum <= 0)
            continue;
        const NxVec3 d = p[link.b] - p[link.a];
        const NxReal length = std::sqrt(d.magnitudeSquared());
        if (length < 1e-12f)
            continue;
        // The error is shared by inverse mass. With length 2, rest 1, full stiffness, wa = 1 and
        // wb = 3, the correction has length 0.25: a moves 0.25, b moves 0.75, and the link is back
        // at 1.
        const NxVec3 correction = d * (stiffness * (length - link.rest) / (length * sum));
        p[link.a] += correction * wa;
        p[link.b] -= correction * wb;
        if (!pullAttachments)
            continue;
        // What a held particle gives its free neighbour, the attachment's shape takes.
        if (wa == 0 && (s.attached[link.a] & NX_CLOTH_ATTACHMENT_TWOWAY))
            s.attachmentPull[link.a] += correction * (wb * s.masses[link.b]);
        // The same with the ends swapped, hence the minus sign. The pull is summed as mass times
        // distance, which PullAttachedBodies turns into an impulse by dividing by the time step.
        if (wb == 0 && (s.attached[link.b] & NX_CLOTH_ATTACHMENT_TWOWAY))
            s.attachmentPull[link.b] -= correction * (wa * s.masses[link.a]);
    }
}

// Free particles no further from their anchors than along the cloth at rest; the anchor's
// shape takes what it gives them when the attachment is two-way.
void ProjectTethers(NxClothState& s)
{
    for (const NxClothLink& tether : s.tethers)
    {
        const NxVec3 d = s.positions[tether.b] - s.positions[tether.a];
        const NxReal length = std::sqrt(d.magnitudeSquared());
        // A tether works one way: it limits distance but never pushes a slack particle outwards.
        // Rest lengths are built above zero, so a length that gets past this test can be divided
        // by.
        if (length <= tether.rest || s.inverseMasses[tether.b] == 0)
            continue;
        // The anchor stays where it is, so the particle takes the whole excess: at length 1.5 with
        // rest 1.2 it moves 0.3 straight towards the anchor.
        const NxVec3 correction = d * ((length - tether.rest) / length);
        s.positions[tether.b] -= correction;
        if (s.attached[tether.a] & NX_CLOTH_ATTACHMENT_TWOWAY)
            s.attachmentPull[tether.a] += correction * s.masses[tether.b];
    }
}

// Keeps pressure times the rest volume inside a closed cloth.
void ProjectPressure(NxClothState& s)
{
    const size_t n = s.positions.size();
    s.gradients.assign(n, NxVec3());
    const NxVec3* p = s.positions.data();
    // Summed in double because large terms of opposite sign cancel out here, more so the further
    // the cloth is from the origin.
    double volume = 0;
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
    {
        const NxU32 a = s.triangles[t], b = s.triangles[t + 1], c = s.triangles[t + 2];
        if (a == b || b == c || a == c)
            continue;
        // Six times the signed volume of the tetrahedron between the triangle and the origin. The
        // gradients below carry the same factor of six, which is divided out where they are used.
        volume += p[a].dot(p[b].cross(p[c]));
        s.gradients[a] += p[b].cross(p[c]);
        s.gradients[b] += p[c].cross(p[a]);
        s.gradients[c] += p[a].cross(p[b]);
    }
    // Both volumes are signed, so either winding works. With rest volume 1, pressure 1.2 and a
    // present volume of 1 the constraint is -0.2, lambda comes out positive and the particles move
    // along their gradients, which enlarges the volume.
    const NxReal constraint = NxReal(volume / 6) - s.pressure * s.restVolume;
    double denominator = 0;
    for (size_t i = 0; i < n; ++i)
        denominator += s.inverseMasses[i] * (s.gradients[i] / 6).magnitudeSquared();
    // Zero when every particle is held or the gradients vanish. Written as a negation so that a
    // NaN returns too.
    if (!(denominator > 1e-20))
        return;
    const NxReal lambda = NxReal(-constraint / denominator);
    for (size_t i = 0; i < n; ++i)
        s.positions[i] += s.gradients[i] * (lambda * s.inverseMasses[i] / 6);
}

// Skinned cloth: each particle within its distance of its target and outside its collision
// sphere.
void ProjectConstraints(NxClothState& s)
{
    // The coefficients and targets may cover fewer particles than the cloth has; those beyond the
    // shortest array are left unconstrained.
    const size_t n =
        std::min(std::min(s.coefficients.size(), s.constrainPositions.size()), s.positions.size());
    for (size_t i = 0; i < n; ++i)
    {
        const NxVec3& target = s.constrainPositions[i];
        if (s.inverseMasses[i] == 0)
            continue;
        const NxClothConstrainCoefficients& c = s.coefficients[i];
        const NxVec3 normal = i < s.constrainNormals.size() ? s.constrainNormals[i] : NxVec3();
        NxVec3& p = s.positions[i];
        if (c.collisionSphereRadius > 0 && c.collisionSphereDistance > 0 && !normal.isZero())
        {
            // The collision sphere sits behind the target, against the normal. With distance 5 and
            // radius 4 its surface comes within 1 of the target.
            const NxVec3 centre = target - normal * c.collisionSphereDistance;
            NxVec3 d = p - centre;
            const NxReal distance = d.magnitude();
            // A particle on the very centre has no direction of its own and leaves along the
            // normal.
            if (distance < c.collisionSphereRadius)
                p = centre + (distance > 1e-12f ? d / distance : normal) * c.collisionSphereRadius;
        }
        // The bias slides the allowed sphere along the normal. At bias 1 and maxDistance 2 its
        // centre is 2 in front of the target, so the particle may go from 0 to 4 along the normal
        // but not behind the target.
        const NxReal bias = std::clamp(c.maxDistanceBias, NxReal(-1), NxReal(1));
        const NxVec3 centre = target + normal * (bias * c.maxDistance);
        const NxVec3 d = p - centre;
        const NxReal distance = d.magnitude();
        // This comes after the collision sphere, so where the two disagree the distance limit
        // wins.
        if (distance > c.maxDistance)
            p = centre + d * (c.maxDistance / distance);
    }
}

// Particles closer than the self-collision thickness move apart, unless they were that close at
// rest (neighbours along the cloth).
void SelfCollide(NxClothState& s)
{
    // The thickness is also the cell size, so two particles closer than it lie in the same or in
    // adjoining cells, and a search of 27 cells is enough.
    const NxReal h = s.selfCollisionThickness;
    const size_t n = s.positions.size();
    struct Cell
    {
        int64_t key;
        NxU32 particle;
        bool operator<(const Cell& o) const { return key != o.key ? key < o.key : particle < o.particle; }
    };
    // Cells of far-away particles are clamped (they only share cells with other far ones); a
    // particle gone past the float range (set back after the step) takes the lowest.
    const auto cellOf = [h](NxReal v) {
        // A NaN fails the comparison and lands in the lowest cell. Clamping before the cast
        // matters, as converting an out-of-range double to an integer is undefined.
        const double cell = std::floor(double(v) / h);
        return int64_t(cell >= -1e6 ? std::min(cell, 1e6) : -1e6);
    };
    const auto keyOf = [](int64_t x, int64_t y, int64_t z) {
        // Each coordinate gets 21 bits, negative ones in two's complement. Cells from -1e6 to 1e6,
        // and their neighbours one further, fit within the signed range of about 1048576, so
        // different cells never share a key.
        return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
    };
    std::vector<Cell> cells(n);
    for (size_t i = 0; i < n; ++i)
    {
        const NxVec3& p = s.positions[i];
        cells[i] = {keyOf(cellOf(p.x), cellOf(p.y), cellOf(p.z)), NxU32(i)};
    }
    // Particles break ties between equal keys, which fixes the order of the pushes and lets
    // lower_bound with particle 0 find the start of a cell.
    std::sort(cells.begin(), cells.end());
    for (size_t i = 0; i < n; ++i)
    {
        // The cells keep the order sorted before the sweep, while the distances below use
        // positions that earlier pairs may already have moved.
        const NxVec3 at = s.positions[i];
        const int64_t x = cellOf(at.x), y = cellOf(at.y), z = cellOf(at.z);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                {
                    const int64_t key = keyOf(x + dx, y + dy, z + dz);
                    auto it = std::lower_bound(cells.begin(), cells.end(), Cell{key, 0});
                    for (; it != cells.end() && it->key == key; ++it)
                    {
                        const NxU32 j = it->particle;
                        // A pair is met from both of its particles; it is handled from the lower
                        // one, and this also skips the particle itself.
                        if (j <= i)
                            continue;
                        const NxReal wi = s.inverseMasses[i], wj = s.inverseMasses[j];
                        if (wi + wj <= 0 || s.restPositions[i].distance(s.restPositions[j]) < h)
                            continue;
                        const NxVec3 d = s.positions[j] - s.positions[i];
                        const NxReal distance = d.magnitude();
                        if (distance >= h || distance < 1e-12f)
                            continue;
                        // With thickness 0.1, distance 0.06 and equal inverse masses of 1, each
                        // particle moves 0.02, which brings them exactly 0.1 apart. A held
                        // particle moves nothing and the other takes it all.
                        const NxVec3 correction = d * ((h - distance) / (distance * (wi + wj)));
                        s.positions[i] -= correction * wi;
                        s.positions[j] += correction * wj;
                    }
                }
    }
}

// The attachment point is kept in the shape's space, or in world space when there is no shape.
NxVec3 AttachmentTarget(const NxClothAttachment& a)
{
    return a.shape != nullptr ? a.shape->getGlobalPose() * a.local : a.local;
}

// Tells whether a cloth must wake or stay awake for what it hangs on. Attachments to fixed points,
// non-dynamic actors and sleeping bodies do not count.
bool AttachedToMovingBody(const NxClothState& s)
{
    for (const NxClothAttachment& a : s.attachments)
        if (a.shape != nullptr && a.shape->getActor().isDynamic() && !a.shape->getActor().isSleeping())
            return true;
    return false;
}

// Collects the colliders once a step, after the particles have been predicted and the held ones
// placed. The region spans old and new positions, so shapes crossed on the way are included, and
// it is widened by the thickness.
void GatherColliders(NxScene& scene, NxClothState& s)
{
    s.colliders.clear();
    if (s.flags & NX_CLF_DISABLE_COLLISION)
        return;
    NxBounds3 region;
    for (size_t i = 0; i < s.positions.size(); ++i)
    {
        region.include(s.positions[i]);
        region.include(s.previous[i]);
    }
    region.min -= NxVec3(s.thickness);
    region.max += NxVec3(s.thickness);
    NxActor** actors = scene.getActors();
    for (NxU32 a = 0; a < scene.getNbActors(); ++a)
    {
        NxActor& actor = *actors[a];
        for (NxU32 k = 0; k < actor.getNbShapes(); ++k)
        {
            NxShape& shape = *actor.getShapes()[k];
            if (!scene.getGroupCollisionFlag(s.group, shape.getGroup()))
                continue;
            NxBounds3 bounds;
            shape.getWorldBounds(bounds);
            bounds.min -= NxVec3(s.thickness);
            bounds.max += NxVec3(s.thickness);
            if (!bounds.intersects(region))
                continue;
            // The collider is built in place at the end of the list and taken off again if the
            // shape yields none.
            s.colliders.emplace_back();
            if (!NxClothMakeCollider(shape, region, s.thickness, s.colliders.back()))
                s.colliders.pop_back();
        }
    }
}

// Runs in every iteration but records in the last one, so a particle has at most one contact per
// collider, and its depth belongs to the final push.
void Collide(NxClothState& s, bool record)
{
    for (NxU32 c = 0; c < s.colliders.size(); ++c)
    {
        const NxClothCollider& collider = s.colliders[c];
        for (NxU32 i = 0; i < s.positions.size(); ++i)
        {
            if (s.inverseMasses[i] == 0)
                continue;
            // The particle's path this step, so that one that passed through a thin shape (a
            // surface of triangles) is found on its far side too.
            NxBounds3 path;
            path.include(s.previous[i]);
            path.include(s.positions[i]);
            if (!collider.bounds.intersects(path))
                continue;
            NxVec3 normal;
            NxReal depth = 0;
            // The push must come before the test of record, or the earlier iterations would not
            // move anything.
            if (NxClothPushOut(collider, s.previous[i], s.positions[i], s.thickness, normal, depth) && record)
                s.contacts.push_back({i, c, normal, depth});
        }
    }
}

// Friction against the touched shapes, and the pushes that two-way collision gives bodies.
void RespondToContacts(NxClothState& s, NxReal dt)
{
    // Contacts refer to colliders by index, so the collider list must stay unchanged from Collide
    // until this loop is done.
    const bool twoWay = (s.flags & NX_CLF_COLLISION_TWOWAY) != 0 && s.collisionResponse > 0;
    for (const NxClothContact& contact : s.contacts)
    {
        const NxClothCollider& collider = s.colliders[contact.collider];
        NxActor& actor = collider.shape->getActor();
        const NxU32 i = contact.particle;
        const NxVec3 surface = actor.isDynamic() ? actor.getPointVelocity(s.positions[i]) : NxVec3();
        NxVec3& v = s.velocities[i];
        const NxVec3 relative = v - surface;
        const NxReal normalSpeed = relative.dot(contact.normal);
        NxVec3 tangential = relative - contact.normal * normalSpeed;
        const NxReal slide = tangential.magnitude();
        // The push-out depth over the step is the speed the surface took away, and friction
        // removes up to that times the coefficient. With friction 0.5, depth 0.01, dt 0.02 and a
        // slide of 1, 0.25 is lost and 0.75 kept; the clamp stops the slide rather than reversing
        // it.
        if (slide > 0)
            tangential *= std::max(NxReal(0), 1 - s.friction * (contact.depth / dt) / slide);
        v = surface + contact.normal * normalSpeed + tangential;
        if (twoWay && collider.dynamic)
        {
            // Uses the velocity from before the solver, since the solved one has already lost its
            // approach. A particle of mass 0.1 arriving at 2 gives -0.2 along the normal at full
            // response, which pushes the body away from the cloth.
            const NxReal approach = (s.incoming[i] - surface).dot(contact.normal);
            if (approach < 0)
                actor.addForceAtPos(contact.normal * (s.masses[i] * approach * s.collisionResponse), s.positions[i],
                                    NX_IMPULSE);
        }
    }
}

// Relative motion along the edges, and a little of all motion (as air would), so that a cloth
// swinging on its attachments comes to rest.
void Damp(NxClothState& s, NxReal dt)
{
    // Clamped so that a coefficient times dt above 1 stops the motion instead of reversing it.
    const NxReal kept = std::max(NxReal(0), 1 - s.dampingCoefficient * dt);
    for (NxVec3& v : s.velocities)
        v *= kept;
    for (const NxClothLink& link : s.stretchLinks)
    {
        const NxReal wa = s.inverseMasses[link.a], wb = s.inverseMasses[link.b];
        const NxReal sum = wa + wb;
        if (sum <= 0)
            continue;
        NxVec3 direction = s.positions[link.b] - s.positions[link.a];
        if (direction.normalize() == 0)
            continue;
        // Positive when the ends move apart, negative when they approach.
        const NxReal closing = (s.velocities[link.b] - s.velocities[link.a]).dot(direction);
        // Split by inverse mass, so two free ends keep their joint momentum. With equal masses, a
        // coefficient of 0.5 and a relative speed of 2, the speed along the edge drops to 1.
        const NxVec3 change = direction * (s.dampingCoefficient * closing / sum);
        s.velocities[link.a] += change * wa;
        s.velocities[link.b] -= change * wb;
    }
}

// Two-way attachments pass the cloth's pull on their particles to the bodies. A body pulled by
// a cloth heavier than itself moves as the two would together (its share of the pull is its
// mass over both), which keeps a light body from being flung about.
void PullAttachedBodies(NxClothState& s, NxReal inverseDt)
{
    if (s.attachmentResponse <= 0)
        return;
    double clothMass = 0;
    NxU32 pulled = 0;
    for (size_t i = 0; i < s.positions.size(); ++i)
    {
        if (s.inverseMasses[i] > 0)
            clothMass += s.masses[i];
        pulled += (s.attached[i] & NX_CLOTH_ATTACHMENT_TWOWAY) ? 1 : 0;
    }
    if (pulled == 0)
        return;
    // The free cloth's mass is shared evenly among the two-way particles. A cloth of mass 4 on two
    // of them counts 2 at each, so a body of mass 1 takes 1 / (1 + 2), a third of the pull.
    const NxReal share = NxReal(clothMass / pulled);
    for (const NxClothAttachment& a : s.attachments)
    {
        if (!(a.flags & NX_CLOTH_ATTACHMENT_TWOWAY) || a.shape == nullptr || s.attachmentPull[a.particle].isZero())
            continue;
        NxActor& actor = a.shape->getActor();
        if (!actor.isDynamic() || actor.readBodyFlag(NX_BF_KINEMATIC))
            continue;
        const NxReal mass = actor.getMass();
        const NxReal part = mass > 0 ? mass / (mass + share) : 1;
        actor.addForceAtPos(s.attachmentPull[a.particle] * (inverseDt * s.attachmentResponse * part),
                            s.positions[a.particle], NX_IMPULSE);
    }
}

// Attachments that may tear let go of particles pulled past the attachment tear factor.
bool TearAttachments(NxClothState& s)
{
    bool released = false;
    for (const NxClothLink& link : s.stretchLinks)
    {
        // Links without a rest length have no stretch to measure. With a factor of 1.5, a link of
        // rest 0.2 lets go once it is longer than 0.3.
        if (!(link.rest > 0) || s.positions[link.a].distance(s.positions[link.b]) <= s.attachmentTearFactor * link.rest)
            continue;
        for (NxU32 particle : {link.a, link.b})
            if (s.attached[particle] & NX_CLOTH_ATTACHMENT_TEARABLE)
            {
                // The zero also marks the particle for the erase below, which drops every
                // attachment it had.
                s.attached[particle] = 0;
                released = true;
            }
    }
    if (!released)
        return false;
    s.attachments.erase(std::remove_if(s.attachments.begin(), s.attachments.end(),
                                       [&](const NxClothAttachment& a) { return s.attached[a.particle] == 0; }),
                        s.attachments.end());
    // Gives released particles their mass back, unless a constraint still holds them, and marks
    // the tethers stale because anchors may have gone.
    NxClothUpdateInverseMasses(s);
    return true;
}

// Advances one cloth by one step: predict positions from velocities, correct them iteratively,
// then take the velocities back from the distance moved. Friction, damping and pulls on bodies
// work on those new velocities, and tearing follows because it can change the particle count.
void StepCloth(NxScene& scene, NxClothState& s, NxReal dt, const NxVec3& gravity, NxReal sleepSquared)
{
    if (s.flags & NX_CLF_STATIC)
        return;
    if (s.asleep)
    {
        if (!AttachedToMovingBody(s))
            return;
        s.asleep = false;
        s.wakeCounter = s.wakeUpCounterReset;
    }
    const size_t n = s.positions.size();
    const NxVec3 acceleration = ((s.flags & NX_CLF_GRAVITY) ? gravity : NxVec3()) + s.externalAcceleration;
    const bool wind = !s.windAcceleration.isZero();

    // Kept from before any movement: the collision paths, the new velocities and the fallback for
    // non-finite results all start from it.
    s.previous = s.positions;
    s.incoming.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        if (s.inverseMasses[i] == 0)
        {
            s.incoming[i].zero();
            continue;
        }
        NxVec3& v = s.velocities[i];
        v += (acceleration + s.pendingAcceleration[i]) * dt;
        // Wind acts along the normal from the end of the last step, so a cloth facing it gets the
        // full acceleration and one edge-on gets none. The normal's sign cancels out.
        if (wind)
            v += s.normals[i] * (s.normals[i].dot(s.windAcceleration) * dt);
        s.incoming[i] = v;
        s.positions[i] += v * dt;
    }
    // Pending accelerations last one step, so when a frame is divided, its first step takes them
    // all.
    std::fill(s.pendingAcceleration.begin(), s.pendingAcceleration.end(), NxVec3());
    // Held particles skip the prediction and are carried to their targets here, before the solver,
    // so that their neighbours are pulled after them.
    for (const NxClothAttachment& a : s.attachments)
        s.positions[a.particle] = AttachmentTarget(a);
    const size_t constrained = std::min(std::min(s.coefficients.size(), s.constrainPositions.size()), n);
    for (size_t i = 0; i < constrained; ++i)
        if (s.coefficients[i].maxDistance <= 0)
            s.positions[i] = s.constrainPositions[i];

    GatherColliders(scene, s);
    s.contacts.clear();
    // Pulls add up over the iterations and are handed to the bodies once, after the solver.
    s.attachmentPull.assign(n, NxVec3());
    const NxU32 iterations = s.solverIterations;
    const NxReal stretching = IterationStiffness(s.stretchingStiffness, iterations);
    const NxReal bending = IterationStiffness(s.bendingStiffness, iterations);
    const bool bend = (s.flags & NX_CLF_BENDING) && s.bendingStiffness > 0;
    const bool pressure = (s.flags & NX_CLF_PRESSURE) && s.closed && std::fabs(s.restVolume) > 1e-12f;
    const bool selfCollision = (s.flags & NX_CLF_SELFCOLLISION) && s.selfCollisionThickness > 0;
    const bool tethers = !(s.flags & NX_CLF_TEARABLE) && !s.attachments.empty();
    // Tethers depend on the attachments and the rest shape, so they are rebuilt here when
    // NxClothUpdateInverseMasses has marked them stale, not in every step.
    if (tethers && s.tethersStale)
        NxClothBuildTethers(s);
    for (NxU32 iteration = 0; iteration < iterations; ++iteration)
    {
        const bool last = iteration + 1 == iterations;
        // Every other sweep runs backwards (the last one forwards, ending on the tethers). A sweep
        // always in one order pulls lopsidedly, unlike any potential: on an edge the tethers hold
        // taut, that drives a free corner round in a loop that gains energy every turn.
        const bool backwards = ((iterations - 1 - iteration) & 1) != 0;
        if (tethers && backwards)
            ProjectTethers(s);
        if (bend && backwards)
            ProjectLinks(s, s.bendLinks, bending, false, true);
        ProjectLinks(s, s.stretchLinks, stretching, !s.attachments.empty(), backwards);
        if (bend && !backwards)
            ProjectLinks(s, s.bendLinks, bending, false, false);
        if (tethers && !backwards)
            ProjectTethers(s);
        if (pressure)
            ProjectPressure(s);
        // Skinning limits come after the cloth's own constraints and collision after both, so a
        // conflict is settled in favour of the shapes.
        ProjectConstraints(s);
        if (last && selfCollision)
            SelfCollide(s);
        Collide(s, last);
    }

    const NxReal inverseDt = 1 / dt;
    for (size_t i = 0; i < n; ++i)
    {
        // Taking velocity from the distance moved folds every correction into it, and gives held
        // particles the velocity of what carries them.
        s.velocities[i] = (s.positions[i] - s.previous[i]) * inverseDt;
        // Motion beyond the float range (from forces too strong to step) stops where it was.
        if (!s.positions[i].isFinite() || !s.velocities[i].isFinite())
        {
            s.positions[i] = s.previous[i];
            s.velocities[i].zero();
        }
    }
    // Has to follow the loop above, which would overwrite its changes to the velocities.
    RespondToContacts(s, dt);
    if ((s.flags & NX_CLF_DAMPING) && s.dampingCoefficient > 0)
        Damp(s, dt);
    // Before the tearing, so that an attachment letting go in this step still passes on its last
    // pull.
    PullAttachedBodies(s, inverseDt);
    if (!s.attachments.empty())
        TearAttachments(s);
    if (s.flags & NX_CLF_TEARABLE)
        NxClothTear(s);

    NxReal fastest = 0;
    for (const NxVec3& v : s.velocities)
        fastest = std::max(fastest, v.magnitudeSquared());
    // One fast particle, or an awake body holding the cloth, resets the counter. With a reset
    // value of 0.4 and steps of 0.02 the cloth must stay slow for about 20 steps in a row.
    if (fastest < sleepSquared && !AttachedToMovingBody(s))
    {
        s.wakeCounter -= dt;
        if (s.wakeCounter <= 0)
        {
            s.asleep = true;
            // Marks sleep the solver chose itself; NxClothForgetShape wakes such a cloth but
            // leaves one put to sleep by its owner alone.
            s.sleptByOwner = false;
            s.wakeCounter = 0;
            std::fill(s.velocities.begin(), s.velocities.end(), NxVec3());
        }
    }
    else
        s.wakeCounter = s.wakeUpCounterReset;
    // After tearing, so that new particles have normals too. The next step's wind and WriteResults
    // read them.
    NxClothUpdateNormals(s);
    // Nothing of the scene is kept past the step.
    s.colliders.clear();
    s.contacts.clear();
}

// Copies bytes, so the caller's buffer needs no particular alignment. The offset is computed in
// size_t, which keeps a large stride times index from wrapping at 32 bits on 64-bit builds.
template <class T>
void WriteElement(void* base, NxU32 stride, NxU32 i, const T& value)
{
    std::memcpy(static_cast<NxU8*>(base) + size_t(stride) * i, &value, sizeof(T));
}

// Fills the buffers the caller supplied and skips null ones. A count is cut to its buffer's
// capacity when there is a buffer; without one the full number is reported, which tells the caller
// how much room is needed.
void WriteResults(NxClothState& s)
{
    const NxMeshData& data = s.meshData;
    const NxU32 particles = static_cast<NxU32>(s.positions.size());
    NxU32 dirty = 0;
    NxU32 vertices = particles;
    if (data.verticesPosBegin != nullptr || data.verticesNormalBegin != nullptr)
        vertices = std::min(particles, data.maxVertices);
    for (NxU32 i = 0; data.verticesPosBegin != nullptr && i < vertices; ++i)
        WriteElement(data.verticesPosBegin, data.verticesPosByteStride, i, s.positions[i]);
    for (NxU32 i = 0; data.verticesNormalBegin != nullptr && i < vertices; ++i)
        WriteElement(data.verticesNormalBegin, data.verticesNormalByteStride, i, s.normals[i]);
    if (data.verticesPosBegin != nullptr)
        dirty |= NX_MDF_VERTICES_POS_DIRTY;
    if (data.verticesNormalBegin != nullptr)
        dirty |= NX_MDF_VERTICES_NORMAL_DIRTY;
    if (data.numVerticesPtr != nullptr)
        *data.numVerticesPtr = vertices;

    NxU32 indices = static_cast<NxU32>(s.triangles.size());
    if (data.indicesBegin != nullptr)
    {
        indices = std::min(indices, data.maxIndices);
        const bool sixteenBit = (data.flags & NX_MDF_16_BIT_INDICES) != 0;
        for (NxU32 i = 0; i < indices; ++i)
        {
            if (sixteenBit)
                WriteElement(data.indicesBegin, data.indicesByteStride, i, NxU16(s.triangles[i]));
            else
                WriteElement(data.indicesBegin, data.indicesByteStride, i, s.triangles[i]);
        }
        dirty |= NX_MDF_INDICES_DIRTY;
    }
    if (data.numIndicesPtr != nullptr)
        *data.numIndicesPtr = indices;

    // The parent of a particle made by tearing is the one it was split from.
    NxU32 parents = particles;
    if (data.parentIndicesBegin != nullptr)
    {
        parents = std::min(particles, data.maxParentIndices);
        for (NxU32 i = 0; i < parents; ++i)
            WriteElement(data.parentIndicesBegin, data.parentIndicesByteStride, i, s.parents[i]);
        dirty |= NX_MDF_PARENT_INDICES_DIRTY;
    }
    if (data.numParentIndicesPtr != nullptr)
        *data.numParentIndicesPtr = parents;
    // Added to the bits already there, so marks from earlier writes stay until the reader clears
    // them.
    if (data.dirtyBufferFlagsPtr != nullptr)
        *data.dirtyBufferFlagsPtr |= dirty;
}
}

void NxStepCloths(NxScene& scene, NxReal elapsedTime)
{
    // The negated test also turns away NaN, and a zero time would be divided by when velocities
    // are computed.
    if (scene.getNbCloths() == 0 || !(elapsedTime > 0))
        return;
    NxReal maxTimestep;
    NxU32 maxIter;
    NxTimeStepMethod method;
    scene.getTiming(maxTimestep, maxIter, method);
    // Fixed stepping divides the time into equal steps no longer than the maximum step.
    NxU32 steps = 1;
    // With 0.05 to cover and a maximum of 0.02, 2.5 rounds up to 3 steps. The small subtraction
    // keeps a ratio such as 2.00001, which is rounding error, from costing a third step. Past
    // maxIter the count stops growing and the steps get longer instead.
    if (method == NX_TIMESTEP_FIXED)
        steps = NxU32(std::clamp(std::ceil(elapsedTime / maxTimestep - 1e-4f), 1.0f, NxReal(maxIter)));
    const NxReal dt = elapsedTime / NxReal(steps);
    NxVec3 gravity;
    scene.getGravity(gravity);
    NxCloth** cloths = scene.getCloths();
    // Steps are the outer loop, so all cloths advance through the same slice of time together.
    for (NxU32 step = 0; step < steps; ++step)
        for (NxU32 c = 0; c < scene.getNbCloths(); ++c)
        {
            NxClothState& s = cloths[c]->state();
            NxReal sleepSquared = s.sleepLinearVelocity * s.sleepLinearVelocity;
            // A negative velocity selects the SDK's default, which is already squared.
            if (s.sleepLinearVelocity < 0)
                sleepSquared = scene.getPhysicsSDK().getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED);
            StepCloth(scene, s, dt, gravity, sleepSquared);
        }
}

// Sleeping cloths are written as well, so buffers supplied while a cloth sleeps are still filled.
void NxWriteClothResults(NxScene& scene)
{
    NxCloth** cloths = scene.getCloths();
    for (NxU32 c = 0; c < scene.getNbCloths(); ++c)
        WriteResults(cloths[c]->state());
}

// Removes attachments that point at the shape, and must run while the shape's address is still its
// own. Inverse masses are left to the caller: until NxClothUpdateInverseMasses runs, the released
// particles still count as held.
void NxClothForgetShape(NxClothState& s, const NxShape& shape)
{
    const size_t held = s.attachments.size();
    s.attachments.erase(std::remove_if(s.attachments.begin(), s.attachments.end(),
                                       [&](const NxClothAttachment& a) { return a.shape == &shape; }),
                        s.attachments.end());
    // A cloth that fell asleep hanging there falls once the shape is gone.
    if (s.attachments.size() != held && s.asleep && !s.sleptByOwner)
    {
        s.asleep = false;
        s.wakeCounter = s.wakeUpCounterReset;
    }
}

void NxClothsForgetShape(NxScene& scene, const NxShape& shape)
{
    NxCloth** cloths = scene.getCloths();
    for (NxU32 c = 0; c < scene.getNbCloths(); ++c)
    {
        NxClothForgetShape(cloths[c]->state(), shape);
        // Frees the particles the shape held and marks the tethers for rebuilding before the next
        // step uses them.
        NxClothUpdateInverseMasses(cloths[c]->state());
    }
}
