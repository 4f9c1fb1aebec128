using System.Collections;
using System.Globalization;
using KorvuEngine;

namespace KorvuTests
{
    // Remote procedure calls as scripts declare them; each writes what it received into the
    // Journal as "<game object>.<method> <arguments>".
    public class RPCReceiver : MonoBehaviour
    {
        [RPC]
        void Mixed(int number, float value, string text, bool flag, Vector3 position, Quaternion rotation, byte[] bytes)
        {
            string listed = bytes == null ? "null" : string.Join(",", System.Array.ConvertAll(bytes, b => b.ToString()));
            Journal.Add(this, string.Format(CultureInfo.InvariantCulture, "Mixed {0} {1} {2} {3} {4},{5},{6} {7},{8},{9},{10} [{11}]",
                number, value, text ?? "null", flag, position.x, position.y, position.z, rotation.x, rotation.y,
                rotation.z, rotation.w, listed));
        }

        [RPC]
        void Text(string text) { Journal.Add(this, "Text " + (text == null ? "null" : text.Length.ToString())); }

        [RPC]
        void Ints(int[] values) { Journal.Add(this, "Ints"); }

        [RPC]
        void Bytes(byte[] values) { Journal.Add(this, "Bytes " + (values == null ? "null" : values.Length.ToString())); }

        [RPC]
        IEnumerator Later(int number)
        {
            Journal.Add(this, "Later " + number);
            yield return null;
            Journal.Add(this, "Later resumed");
        }

        void NotRemote(int number) { Journal.Add(this, "NotRemote"); }
    }

    // A second script with the same call: both run.
    public class RPCSecondReceiver : MonoBehaviour
    {
        [RPC]
        void Text(string text) { Journal.Add(this, "Second Text " + (text == null ? "null" : text.Length.ToString())); }
    }

    public static class RPCArguments
    {
        public static object[] Mixed()
        {
            return new object[] { 7, 1.5f, "hi", true, new Vector3(1, 2, 3), new Quaternion(0, 0, 0, 1), new byte[] { 1, 2, 3 } };
        }
        public static object[] WrongType() { return new object[] { 7, 2, "hi", true, new Vector3(0, 0, 0), Quaternion.identity, new byte[0] }; }
        public static object[] WithNull() { return new object[] { 7, 1.5f, null, true, new Vector3(0, 0, 0), Quaternion.identity, new byte[0] }; }
        public static object[] TooFew() { return new object[] { 7 }; }
        public static object[] Text(int length) { return new object[] { new string('x', length) }; }
        public static object[] Ints() { return new object[] { new int[] { 1, 2 } }; }
        public static object[] Strings() { return new object[] { new string[] { "a" } }; }
        public static object[] One(int number) { return new object[] { number }; }
    }
}
