using System.Globalization;
using KorvuEngine;

namespace KorvuTests
{
    // Writes the connection messages of its peer into the Journal.
    public class NetworkEvents : MonoBehaviour
    {
        void OnServerInitialized() { Journal.Add(this, "OnServerInitialized"); }
        void OnPlayerConnected(NetworkPlayer player) { Journal.Add(this, "OnPlayerConnected " + player); }
        void OnConnectedToServer() { Journal.Add(this, "OnConnectedToServer " + Network.player); }
        void OnPlayerDisconnected(NetworkPlayer player) { Journal.Add(this, "OnPlayerDisconnected " + player); }
        void OnDisconnectedFromServer(NetworkDisconnection mode) { Journal.Add(this, "OnDisconnectedFromServer " + mode); }
        void OnFailedToConnect(NetworkConnectionError error) { Journal.Add(this, "OnFailedToConnect " + error); }
    }

    // A remote call with the sender, and a state that travels through OnSerializeNetworkView.
    public class NetworkedCounter : MonoBehaviour
    {
        public int count;
        public Vector3 position;
        public string label = "";
        public bool flag;
        public char letter;
        public short small;
        public float ratio;
        public Quaternion turn = Quaternion.identity;
        public NetworkViewID id;
        public NetworkPlayer player;
        public static BitStream s_Kept;

        [RPC]
        void Hit(int number, NetworkMessageInfo info)
        {
            Journal.Add(this, "Hit " + number + " from " + info.sender + " view " + (info.networkView == networkView));
        }

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            s_Kept = stream;
            stream.Serialize(ref count);
            stream.Serialize(ref position);
            stream.Serialize(ref label);
            stream.Serialize(ref flag);
            stream.Serialize(ref letter);
            stream.Serialize(ref small);
            stream.Serialize(ref ratio);
            stream.Serialize(ref turn);
            stream.Serialize(ref id);
            stream.Serialize(ref player);
            if (stream.isReading != !stream.isWriting)
                Journal.Add(this, "reading and writing at once");
            if (stream.isReading)
                Journal.Add(this, string.Format(CultureInfo.InvariantCulture, "read {0} {1} {2} {3} {4} {5} {6} {7} {8} [{9}] {10}",
                                                count, position.x, label, info.sender, flag, letter, small, ratio, turn.z, id, player));
        }

        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            Journal.Add(this, "OnNetworkInstantiate " + info.sender);
        }
    }

    // The peer's script calls, invoked by the tests on the peer whose manager is current.
    public static class NetworkProbes
    {
        public static string Serve(int port, string password)
        {
            Network.incomingPassword = password;
            return Network.InitializeServer(4, port, false) + " " + Network.incomingPassword;
        }

        public static string Connect(int port, string password)
        {
            return Network.Connect("127.0.0.1", port, password).ToString();
        }

        public static string State()
        {
            return Network.peerType + " server " + Network.isServer + " client " + Network.isClient + " player " +
                   Network.player + " connections " + string.Join(",", System.Array.ConvertAll(Network.connections, p => p.ToString()));
        }

        public static void Disconnect() { Network.Disconnect(); }

        public static void Hit(NetworkView view, int mode, int number)
        {
            view.RPC("Hit", (RPCMode)mode, number);
        }

        public static void HitPlayer(NetworkView view, int player, int number)
        {
            foreach (NetworkPlayer target in Network.connections)
                if (target.index == player)
                    view.RPC("Hit", target, number);
        }

        public static void Observe(NetworkView view, Component observed, int count, string label)
        {
            view.observed = observed;
            view.stateSynchronization = NetworkStateSynchronization.ReliableDeltaCompressed;
            ((NetworkedCounter)observed).count = count;
            ((NetworkedCounter)observed).position = new Vector3(2.5f, 0, 0);
            NetworkedCounter counter = (NetworkedCounter)observed;
            counter.label = label;
            counter.flag = true;
            counter.letter = 'k';
            counter.small = -300;
            counter.ratio = 0.25f;
            counter.turn = new Quaternion(0, 0, 1, 0);
            counter.id = view.viewID;
            counter.player = Network.player;
        }

        public static string ViewState(NetworkView view)
        {
            return view.viewID + " group " + view.group + " sync " + view.stateSynchronization + " observed " +
                   (view.observed == null ? "none" : view.observed.GetType().Name) + " found " +
                   (NetworkView.Find(view.viewID) == view);
        }

        public static string KeptStream()
        {
            try
            {
                int value = 1;
                NetworkedCounter.s_Kept.Serialize(ref value);
                return "no exception";
            }
            catch (System.NullReferenceException)
            {
                return "NullReferenceException";
            }
        }

        public static void Buffered(NetworkView view)
        {
            view.RPC("Hit", RPCMode.AllBuffered, 9);
            view.RPC("Hit", RPCMode.OthersBuffered, 10);
        }

        public static void RemoveCalls(NetworkView view) { Network.RemoveRPCs(view.viewID); }

        public static string SetGroup(NetworkView view, int group)
        {
            view.group = group;
            return view.group.ToString();
        }

        public static string LevelPrefix(int prefix)
        {
            Network.SetLevelPrefix(prefix);
            NetworkViewID id = Network.AllocateViewID();
            return id + " mine " + id.isMine + " owner " + id.owner;
        }

        public static string Pinged()
        {
            Ping ping = new Ping("127.0.0.1");
            string ip = ping.ip;
            ping.DestroyPing();
            ping.DestroyPing();
            return ip + " " + ping.isDone + " " + ping.time + " '" + ping.ip + "'";
        }

        // Each hostile call's outcome: "ok" or the exception's class name.
        public static string Hostile(NetworkView view, int which)
        {
            NetworkViewID garbage = new NetworkViewID();
            garbage.a = -1;
            garbage.b = int.MaxValue;
            garbage.c = 7;
            try
            {
                switch (which)
                {
                    case 0: view.RPC("Hit", RPCMode.All, null); break;
                    case 1: view.RPC(null, RPCMode.All, 1); break;
                    case 2: view.RPC("Hit", (RPCMode)12345, 1); break;
                    case 3: Network.Instantiate(null, Vector3.zero, Quaternion.identity, 0); break;
                    case 4: return "found " + (NetworkView.Find(garbage) != null);
                    case 5: Network.Destroy(garbage); break;
                    case 6: Network.Connect((string[])null, 1); break;
                    case 7: Network.Connect(new string[] { null, "" }, -5); break;
                    case 8: view.viewID = garbage; return view.viewID.ToString();
                    case 9: Network.SetReceivingEnabled(Network.player, 99, false); break;
                    case 10: Network.natFacilitatorIP = "not an address"; Network.natFacilitatorPort = 70000; break;
                    case 11: view.observed = null; return "observed " + (view.observed == null);
                }
                return "ok";
            }
            catch (System.Exception exception)
            {
                return exception.GetType().Name;
            }
        }

        public static Object Spawn(Object prefab)
        {
            return Network.Instantiate(prefab, new Vector3(1, 2, 3), Quaternion.identity, 0);
        }

        public static void Despawn(Object clone) { Network.Destroy(clone); }

        public static string Settings()
        {
            Network.sendRate = 30;
            Network.minimumAllocatableViewIDs = 200;
            Network.proxyIP = "10.1.2.3";
            Network.proxyPort = 1234;
            Network.connectionTesterIP = "10.4.5.6";
            MasterServer.ipAddress = "10.7.8.9";
            MasterServer.port = 4321;
            MasterServer.ClearHostList();
            NetworkViewID none = NetworkViewID.unassigned;
            return Network.sendRate + " " + Network.minimumAllocatableViewIDs + " " + Network.proxyIP + ":" +
                   Network.proxyPort + " " + Network.connectionTesterIP + ":" + Network.connectionTesterPort + " " +
                   MasterServer.ipAddress + ":" + MasterServer.port + " hosts " + MasterServer.PollHostList().Length +
                   " pings " + (Network.GetLastPing(Network.player) == Network.GetAveragePing(Network.player)) +
                   " unassigned " + none + " " + (none == new NetworkViewID());
        }
    }
}
