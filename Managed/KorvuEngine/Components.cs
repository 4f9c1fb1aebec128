using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    // Managed counterparts of engine classes. The engine maps each class ID to the managed class of
    // the same name (or of its nearest base), so the names match the registered class names.
    public partial class Component : Object
    {
        public Component GetComponent(string type)
        {
            return gameObject.GetComponent(type);
        }

        public void SendMessageUpwards(string methodName, object value)
        {
            SendMessageUpwards(methodName, value, SendMessageOptions.RequireReceiver);
        }

        public void SendMessageUpwards(string methodName)
        {
            SendMessageUpwards(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void SendMessageUpwards(string methodName, SendMessageOptions options)
        {
            SendMessageUpwards(methodName, null, options);
        }

        public void SendMessage(string methodName, object value)
        {
            SendMessage(methodName, value, SendMessageOptions.RequireReceiver);
        }

        public void SendMessage(string methodName)
        {
            SendMessage(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void SendMessage(string methodName, SendMessageOptions options)
        {
            SendMessage(methodName, null, options);
        }

        public void BroadcastMessage(string methodName, object parameter)
        {
            BroadcastMessage(methodName, parameter, SendMessageOptions.RequireReceiver);
        }

        public void BroadcastMessage(string methodName)
        {
            BroadcastMessage(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void BroadcastMessage(string methodName, SendMessageOptions options)
        {
            BroadcastMessage(methodName, null, options);
        }
    }

    public partial class Behaviour : Component
    {
    }

    public partial class MonoBehaviour : Behaviour
    {
        public void CancelInvoke()
        {
            Internal_CancelInvokeAll();
        }

        public bool IsInvoking()
        {
            return Internal_IsInvokingAll();
        }

        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }

    }

    public partial class ScriptableObject : Object
    {
        public static ScriptableObject CreateInstance(Type type)
        {
            return CreateInstanceFromType(type);
        }

    }

    public partial class Rigidbody : Component
    {
    }

    public sealed partial class Light : Behaviour
    {
    }

    public sealed partial class Animation : Behaviour
    {
    }

    public sealed partial class ConstantForce : Behaviour
    {
    }

    public partial class Renderer : Component
    {
    }

    public sealed partial class AudioSource : Behaviour
    {
    }

    public partial class GUIElement : Behaviour
    {
    }

    public sealed partial class GUIText : GUIElement
    {
    }

    public sealed partial class GUITexture : GUIElement
    {
    }

    public sealed partial class NetworkView : Behaviour
    {
    }

    public partial class Joint : Component
    {
    }

    public sealed partial class HingeJoint : Joint
    {
    }

    public partial class ParticleEmitter : Component
    {
    }

    public sealed partial class Camera : Behaviour
    {
    }

    public partial class Texture : Object
    {
    }

    public sealed partial class RenderTexture : Texture
    {
    }

    public sealed partial class Mesh : Object
    {
    }

    public partial class Collider : Component
    {
    }

    public static partial class Resources
    {
    }
}
