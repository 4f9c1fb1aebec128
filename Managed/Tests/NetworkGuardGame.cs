using System;
using System.Collections.Generic;
using KorvuEngine;

namespace KorvuTests
{
    // One honest peer of a game that a hostile client attacks, its role and port from the
    // environment (KORVU_TEST_NETWORK_ROLE "server" or "watcher", KORVU_TEST_NETWORK_PORT; the
    // server is secure with KORVU_TEST_NETWORK_SECURE=1). It logs what it sees into the player's log
    // as "[guard] <what>".
    //
    // The server makes ball 1 (a clone of the prefab "Ball" at x 10) and buffers Note 1 for every
    // player; the watcher, once connected, makes ball 2 at x 20 (logging its view ID) and buffers
    // Note 2 for the others.
    // Every peer logs the notes that reach it with their sender. When Note 99 reaches the server it
    // asks every peer for a snapshot: its balls (y, x, view ID, owner) in y order and the number of
    // Blob calls it ran.
    public class NetworkGuardPeer : MonoBehaviour
    {
        private bool m_Server;
        private int m_Blobs;

        static void Say(string what) { Debug.Log("[guard] " + what); }

        static GameObject BallPrefab()
        {
            foreach (KorvuEngine.Object found in Resources.FindObjectsOfTypeAll(typeof(GameObject)))
            {
                if (found.name == "Ball")
                    return (GameObject)found;
            }
            return null;
        }

        static GameObject MakeBall(int y)
        {
            return (GameObject)Network.Instantiate(BallPrefab(), new Vector3(10 * y, y, 0), Quaternion.identity, 0);
        }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_ROLE") == "server";
            int port = int.Parse(Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_PORT"));
            NetworkTestViews.AddSceneView(gameObject, NetworkStateSynchronization.Off);
            if (m_Server && Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_SECURE") == "1")
                Network.InitializeSecurity();
            NetworkConnectionError result = m_Server ? Network.InitializeServer(8, port, false)
                                                     : Network.Connect("127.0.0.1", port);
            Say((m_Server ? "InitializeServer " : "Connect ") + result);
        }

        void OnServerInitialized()
        {
            MakeBall(1);
            networkView.RPC("Note", RPCMode.AllBuffered, 1);
            Say("Ready");
        }

        void OnConnectedToServer()
        {
            GameObject ball = MakeBall(2);
            networkView.RPC("Note", RPCMode.OthersBuffered, 2);
            Say("Joined " + Network.player + " with ball " + ball.networkView.viewID);
        }

        void OnPlayerConnected(NetworkPlayer player) { Say("OnPlayerConnected " + player); }

        void OnPlayerDisconnected(NetworkPlayer player) { Say("OnPlayerDisconnected " + player); }

        string Describe()
        {
            List<string> balls = new List<string>();
            foreach (KorvuEngine.Object found in FindObjectsOfType(typeof(NetworkView)))
            {
                NetworkView view = (NetworkView)found;
                if (!view.gameObject.name.StartsWith("Ball"))
                    continue;
                Vector3 position = view.transform.position;
                balls.Add("Ball " + Mathf.RoundToInt(position.y) + " x " + Mathf.RoundToInt(position.x) + " " +
                          view.viewID + " owner " + view.viewID.owner);
            }
            balls.Sort(string.CompareOrdinal);
            return string.Join(", ", balls.ToArray()) + "; blobs " + m_Blobs;
        }

        [RPC]
        void Note(int number, NetworkMessageInfo info)
        {
            Say("Note " + number + " from " + info.sender);
            if (m_Server && number == 99)
                networkView.RPC("Snapshot", RPCMode.All);
        }

        [RPC]
        void Blob(byte[] data) { m_Blobs++; }

        [RPC]
        void Snapshot() { Say("Snapshot " + Describe()); }
    }
}
