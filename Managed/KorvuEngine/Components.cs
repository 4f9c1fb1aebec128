namespace KorvuEngine
{
    // Managed counterparts of engine classes. The engine maps each class ID to the managed class of
    // the same name (or of its nearest base), so the names match the registered class names.
    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    public class MonoBehaviour : Behaviour
    {
    }

    public class ScriptableObject : Object
    {
    }

    public sealed class GameObject : Object
    {
    }

    public class Transform : Component
    {
    }

    public sealed class Camera : Behaviour
    {
    }

    public class Texture : Object
    {
    }

    public sealed class RenderTexture : Texture
    {
    }

    public sealed class Mesh : Object
    {
    }

    public class Collider : Component
    {
    }
}
