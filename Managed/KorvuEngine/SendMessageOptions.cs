namespace KorvuEngine
{
    // Whether SendMessage, SendMessageUpwards and BroadcastMessage report a message that no script
    // method received.
    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1,
    }
}
