using System;
using KorvuEngine;

namespace KorvuTests
{
    // One peer of a networked test game, its role and port from the environment
    // (KORVU_TEST_NETWORK_ROLE "server" or "client", KORVU_TEST_NETWORK_PORT). It logs what it sees
    // into the player's log as "[net] <what>". All peers share the scene view ID 1, which observes
    // the transform: the server moves it, the clients log when it has arrived.
    public class NetworkGamePeer : MonoBehaviour
    {
        private bool m_Server;
        private int m_Frames;
        private bool m_PingLogged;
        private bool m_MoveLogged;

        static void Say(string what) { Debug.Log("[net] " + what); }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_ROLE") == "server";
            int port = int.Parse(Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_PORT"));
            NetworkView view = (NetworkView)gameObject.AddComponent(typeof(NetworkView));
            view.observed = transform;
            view.stateSynchronization = NetworkStateSynchronization.ReliableDeltaCompressed;
            NetworkViewID id = new NetworkViewID();
            id.b = 1;
            id.c = 1;
            view.viewID = id;
            // The synchronization mode takes effect when the view is next enabled.
            view.enabled = false;
            view.enabled = true;
            NetworkConnectionError result = m_Server ? Network.InitializeServer(4, port, false)
                                                     : Network.Connect("127.0.0.1", port);
            Say((m_Server ? "InitializeServer " : "Connect ") + result);
        }

        void OnServerInitialized()
        {
            Say("OnServerInitialized");
            networkView.RPC("Buffered", RPCMode.AllBuffered, 7);
            networkView.RPC("Removed", RPCMode.OthersBuffered, 8);
            Network.RemoveRPCs(Network.player, 0);
            networkView.RPC("Buffered", RPCMode.OthersBuffered, 9);
        }

        void OnPlayerConnected(NetworkPlayer player)
        {
            Say("OnPlayerConnected " + player);
            networkView.RPC("Welcome", player, player.index);
        }

        void OnConnectedToServer()
        {
            Say("OnConnectedToServer " + Network.player);
            networkView.RPC("Hello", RPCMode.Server, Network.player.index);
            networkView.RPC("ToAll", RPCMode.Others, Network.player.index);
        }

        void Update()
        {
            m_Frames++;
            if (m_Server)
                transform.position = new Vector3(Mathf.Min(m_Frames, 500), 2, 3);
            else if (!m_MoveLogged && transform.position.x >= 100)
            {
                m_MoveLogged = true;
                Say("Moved " + transform.position.y + " " + transform.position.z);
            }
            if (!m_Server && !m_PingLogged && Network.isClient && m_Frames > 60)
            {
                NetworkPlayer server = Network.connections[0];
                if (Network.GetAveragePing(server) >= 0)
                {
                    m_PingLogged = true;
                    Say("Ping " + (Network.GetLastPing(server) == Network.GetAveragePing(server)));
                }
            }
        }

        [RPC]
        void Hello(int index, NetworkMessageInfo info) { Say("Hello " + index + " from " + info.sender); }

        [RPC]
        void Welcome(int index, NetworkMessageInfo info) { Say("Welcome " + index + " from " + info.sender); }

        [RPC]
        void ToAll(int index, NetworkMessageInfo info) { Say("ToAll " + index + " from " + info.sender); }

        [RPC]
        void Buffered(int number) { Say("Buffered " + number); }

        [RPC]
        void Removed(int number) { Say("Removed " + number); }
    }
}
