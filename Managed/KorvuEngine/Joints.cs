namespace KorvuEngine
{
    // What a JointDrive drives: bit 0 towards the target position, bit 1 towards the target velocity.
    public enum JointDriveMode
    {
        None = 0,
        Position = 1,
        Velocity = 2,
        PositionAndVelocity = 3,
    }

    // How a ConfigurableJoint lets its bodies move along or turn about one axis of its frame.
    public enum ConfigurableJointMotion
    {
        Locked = 0,
        Limited = 1,
        Free = 2,
    }

    // Which drives turn a ConfigurableJoint: the twist and swing drives, or the slerp drive.
    public enum RotationDriveMode
    {
        XYAndZ = 0,
        Slerp = 1,
    }

    // How a joint that drifted past its projection distance and angle is pulled back.
    public enum JointProjectionMode
    {
        None = 0,
        PositionAndRotation = 1,
        PositionOnly = 2,
    }
}
