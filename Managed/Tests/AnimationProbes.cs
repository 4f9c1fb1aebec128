using System;
using System.Reflection;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Receives animation events; writes what it got into the Journal.
    public class AnimationEventReceiver : MonoBehaviour
    {
        public static AnimationEvent s_Kept;
        public static string s_WriteFailure = "";

        void OnPlain() { Journal.Add(this, "OnPlain"); }
        void OnInt(int value) { Journal.Add(this, "OnInt " + value); }
        void OnFloat(float value) { Journal.Add(this, "OnFloat " + value.ToString("R")); }
        void OnText(string text) { Journal.Add(this, "OnText " + text); }
        void OnMode(PlayMode mode) { Journal.Add(this, "OnMode " + mode); }
        void OnObject(Object target) { Journal.Add(this, "OnObject " + (target == null ? "null" : target.name)); }
        void OnBool(bool flag) { Journal.Add(this, "OnBool"); }
        void OnThrow() { throw new InvalidOperationException("handler failed"); }

        void OnEvent(AnimationEvent evt)
        {
            Journal.Add(this, "OnEvent " + evt.functionName + " " + evt.intParameter + " " + evt.animationState.name);
            s_Kept = evt;
            try
            {
                evt.time = 5f;
            }
            catch (Exception e)
            {
                s_WriteFailure = e.GetType().Name + ": " + e.Message;
            }
        }

        void OnStopAll() { Journal.Add(this, "OnStopAll"); ((Animation)GetComponent("Animation")).Stop(); }
        void OnDestroyAnimation() { Journal.Add(this, "OnDestroyAnimation"); Object.DestroyImmediate(((Animation)GetComponent("Animation")), false); }
        void OnRemoveClips() { Journal.Add(this, "OnRemoveClips"); ((Animation)GetComponent("Animation")).RemoveClip("events"); }
    }

    // Fields that clips animate.
    public class AnimatedFields : MonoBehaviour
    {
        public float speed;
        public bool flag;
        public int count;
    }

    [Serializable]
    public class AnimatedLeaf
    {
        public float weight;
    }

    [Serializable]
    public class AnimatedInner
    {
        public float speed;
        public Vector3 offset;
        public AnimatedLeaf leaf = new AnimatedLeaf();
    }

    // Fields of math values and of nested objects that clips animate by dotted paths.
    public class AnimatedNested : MonoBehaviour
    {
        public Vector3 position;
        public Rect area;
        public Matrix4x4 matrix;
        public AnimatedInner inner = new AnimatedInner();
    }

    public static class AnimationBindingProbes
    {
        public static string Nested(AnimatedNested fields)
        {
            GC.Collect();
            string text = fields.position.y.ToString("R") + " " + fields.area.width.ToString("R") + " " +
                          fields.matrix.m03.ToString("R");
            if (fields.inner == null)
                return text + " null";
            return text + " " + fields.inner.speed.ToString("R") + " " + fields.inner.offset.z.ToString("R") + " " +
                   (fields.inner.leaf == null ? "null" : fields.inner.leaf.weight.ToString("R"));
        }

        // A script replaces the nested object (or clears it); the bindings follow the field.
        public static string ReplaceInner(AnimatedNested fields, bool clear)
        {
            fields.inner = clear ? null : new AnimatedInner();
            return "";
        }

        public static string Fields(AnimatedFields fields)
        {
            GC.Collect();
            return fields.speed.ToString("R") + " " + fields.flag + " " + fields.count;
        }

        static void InnerThrows<T>(Failures f, Action action, string message, string what) where T : Exception
        {
            f.Throws<T>(() =>
            {
                try
                {
                    action();
                }
                catch (TargetInvocationException e)
                {
                    throw e.InnerException;
                }
            }, message, what);
        }

        public static string Curves()
        {
            Failures f = new Failures();
            AnimationCurve empty = new AnimationCurve();
            f.Equal(0, empty.keys.Length, "a curve made without keys has an empty key array");
            f.Equal(0, empty.length, "length of an empty curve");
            f.Equal(0f, empty.Evaluate(3f), "an empty curve evaluates to 0");

            AnimationCurve curve = new AnimationCurve(new Keyframe(3, 30), new Keyframe(1, 10), new Keyframe(2, 20));
            Keyframe[] keys = curve.keys;
            f.Equal(3, keys.Length, "key count");
            for (int i = 0; i < keys.Length; i++)
                f.Equal((float)(i + 1), keys[i].time, "keys sorted, key " + i);
            f.Equal(20f, curve[1].value, "indexer");
            f.Equal(20f, curve.Evaluate(2f), "evaluation at a key");

            f.Throws<IndexOutOfRangeException>(() => curve.RemoveKey(-1), "", "RemoveKey(-1)");
            f.Throws<IndexOutOfRangeException>(() => { Keyframe k = curve[3]; }, "", "key at the count");
            f.Throws<IndexOutOfRangeException>(() => curve.MoveKey(7, new Keyframe(0, 0)), "", "MoveKey(7)");
            f.Throws<IndexOutOfRangeException>(() => curve.SmoothTangents(-2, 0f), "", "SmoothTangents(-2)");
            f.Equal(3, curve.length, "failed calls change nothing");

            f.Equal(-1, curve.AddKey(new Keyframe(2, 99)), "AddKey of an existing time");
            f.Equal(3, curve.AddKey(new Keyframe(4, 40)), "AddKey at the end");
            // Moving key 0 onto the time of key 3 fails and leaves the curve as it was.
            f.Equal(-1, curve.MoveKey(0, new Keyframe(4, 0)), "MoveKey onto an existing time");
            f.Equal(4, curve.length, "a failed move keeps every key");
            f.Equal(1f, curve[0].time, "a failed move keeps the key");
            curve.RemoveKey(3);
            f.Equal(3, curve.length, "RemoveKey");

            curve.preWrapMode = WrapMode.Loop;
            curve.postWrapMode = WrapMode.Once;
            f.Equal(WrapMode.Loop, curve.preWrapMode, "pre wrap mode");
            f.Equal(WrapMode.ClampForever, curve.postWrapMode, "once reads back as clamp");
            return f.Text();
        }

        public static string Events(GameObject target)
        {
            Failures f = new Failures();
            AnimationEvent evt = new AnimationEvent();
            f.Equal(0f, evt.time, "new event time");
            f.Equal("", evt.functionName, "new event function");
            f.Check(evt.animationState == null, "an event made by a script has no state");
            evt.data = "payload";
            f.Equal("payload", evt.stringParameter, "data and stringParameter are one field");
            evt.intParameter = -3;
            evt.floatParameter = 2.5f;
            evt.messageOptions = SendMessageOptions.DontRequireReceiver;
            f.Equal(-3, evt.intParameter, "int parameter");
            f.Equal(2.5f, evt.floatParameter, "float parameter");
            f.Equal(SendMessageOptions.DontRequireReceiver, evt.messageOptions, "message options");
            evt.objectReferenceParameter = target;
            f.Check(evt.objectReferenceParameter == target, "object parameter");
            evt.objectReferenceParameter = null;
            f.Check(evt.objectReferenceParameter == null, "object parameter cleared");
            return f.Text();
        }

        // The clip and the component from script: the curve, events, playing, states and bounds.
        public static string ClipAndAnimation(Animation anim)
        {
            Failures f = new Failures();
            AnimationClip clip = new AnimationClip();
            clip.SetCurve("", typeof(Transform), "localPosition.x", new AnimationCurve(new Keyframe(0, 0, 2, 2), new Keyframe(2, 4, 2, 2)));
            f.Equal(2f, clip.length, "clip length");
            f.Equal(60f, clip.frameRate, "default frame rate");
            f.Throws<NullReferenceException>(() => clip.SetCurve("", null, "x", new AnimationCurve()), "", "SetCurve without a type");
            clip.SetCurve("", typeof(string), "x", new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 1)));
            f.Throws<NullReferenceException>(() => clip.AddEvent(null), null, "AddEvent(null)");
            clip.wrapMode = WrapMode.Loop;
            f.Equal(WrapMode.Loop, clip.wrapMode, "clip wrap mode");

            anim.AddClip(clip, "walk");
            f.Equal(1, anim.GetClipCount(), "clip count");
            f.Check(anim.Play("walk"), "Play reports true");
            f.Check(!anim.Play("missing"), "Play reports that a missing name plays nothing");
            AnimationState state = anim["walk"];
            f.Check(state != null, "state by name");
            f.Check(ReferenceEquals(state, anim["walk"]), "one wrapper per state");
            f.Check(state.enabled, "playing");
            f.Equal(1f, state.weight, "weight");
            f.Equal("walk", state.name, "state name");
            // Added under another name than its own, the clip is copied.
            f.Check(state.clip != null && state.clip != clip && state.clip.name == "walk", "state clip is a named copy");
            f.Equal(2f, state.length, "state length");
            state.normalizedTime = 0.25f;
            f.Equal(0.5f, state.time, "normalized time");
            anim.Sample();
            f.Near(1f, anim.transform.localPosition.x, 1e-5f, "sampled position");
            state.normalizedSpeed = 1f;
            f.Equal(2f, state.speed, "normalized speed");
            f.Check(anim.isPlaying, "isPlaying");
            f.Check(anim.IsPlaying("walk"), "IsPlaying(walk)");

            f.Check(anim.PlayQueued("missing") == null, "queueing a missing name gives null");
            AnimationState queued = anim.PlayQueued("walk", QueueMode.PlayNow);
            f.Equal("walk - Queued Clone", queued.name, "queued clone name");
            int count = 0;
            foreach (AnimationState s in anim)
                count++;
            f.Equal(2, count, "states of the enumerator");
            MethodInfo atIndex = typeof(Animation).GetMethod("GetStateAtIndex", BindingFlags.NonPublic | BindingFlags.Instance);
            InnerThrows<KorvuException>(f, () => atIndex.Invoke(anim, new object[] { 2 }), "Animation State out of bounds!", "state at the count");
            InnerThrows<KorvuException>(f, () => atIndex.Invoke(anim, new object[] { -1 }), "Animation State out of bounds!", "state at -1");

            f.Equal(AnimationCullingType.AlwaysAnimate, anim.cullingType, "culling type");
            f.Equal(new Vector3(0, 0, 0), anim.localBounds.extents, "always-animate bounds are the zero box");
            anim.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(4, 4, 4));
            f.Equal(AnimationCullingType.BasedOnUserBounds, anim.cullingType, "setting bounds sets the culling type");
            f.Equal(new Vector3(1, 2, 3), anim.localBounds.center, "stored bounds");
            anim.cullingType = AnimationCullingType.AlwaysAnimate;

            anim.Stop();
            anim.gameObject.SampleAnimation(clip, 1.0f);
            f.Near(2f, anim.transform.localPosition.x, 1e-5f, "SampleAnimation without the component");
            anim.RemoveClip("walk");
            f.Throws<NullReferenceException>(() => { float w = state.weight; }, "", "a removed state's wrapper");
            f.Throws<NullReferenceException>(() => anim.RemoveClip((AnimationClip)null), "", "RemoveClip(null)");
            return f.Text();
        }

        // An event handed to a callback can be neither written during the call nor read after it.
        public static string KeptEvent()
        {
            Failures f = new Failures();
            f.Equal("KorvuException: AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data",
                    AnimationEventReceiver.s_WriteFailure, "write during the call");
            AnimationEvent kept = AnimationEventReceiver.s_Kept;
            f.Check(kept != null, "the handler kept its event");
            if (kept != null)
            {
                f.Throws<NullReferenceException>(() => { float t = kept.time; }, "Animation Event is out of scope", "read after the call");
                f.Throws<KorvuException>(() => kept.time = 1f, "AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data", "write after the call");
            }
            return f.Text();
        }
    }
}
