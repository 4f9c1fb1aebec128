using System;
using System.Collections.Generic;
using KorvuEngine;

namespace KorvuTests
{
    // The networked test games' scene view: every peer gives its own object the same view ID 1.
    public static class NetworkTestViews
    {
        public static NetworkView AddSceneView(GameObject gameObject, NetworkStateSynchronization synchronization)
        {
            NetworkView view = (NetworkView)gameObject.AddComponent(typeof(NetworkView));
            view.stateSynchronization = synchronization;
            NetworkViewID id = new NetworkViewID();
            id.b = 1;
            id.c = 1;
            view.viewID = id;
            return view;
        }
    }

    // One peer of a networked test game, its role and port from the environment
    // (KORVU_TEST_NETWORK_ROLE "server" or "client", KORVU_TEST_NETWORK_PORT). It logs what it sees
    // into the player's log as "[net] <what>". All peers share the scene view ID 1, which observes
    // the transform: the server moves it, the clients log when it has arrived.
    //
    // Network objects are clones of the prefab "Ball" (a synchronized view), told apart by the y
    // they were made at: the server makes ball 1 (group 0, out of the second client's scope) and
    // ball 2 (group 1, which the server does not send to the second client) when the second client
    // joins, moves ball 1 and later destroys ball 2; the first client makes ball 3 (destroyed once
    // it has seen ball 2 go) and ball 4 (group 4, which the server does not take from it). Every peer
    // logs "Ball <y>" for each ball that appears, "Ball moved 1" and "Ball gone <y>".
    //
    // Once started, every peer sets the level prefix 7 and adds level 1, whose "Level Ball" has a
    // synchronized scene view (a client holds its messages until the level is there): the server
    // moves it and the clients log its ID when it has arrived.
    public class NetworkGamePeer : MonoBehaviour
    {
        private bool m_Server;
        private int m_Frames;
        private bool m_PingLogged;
        private bool m_MoveLogged;
        private bool m_LevelBallLogged;
        private bool m_BallMovedLogged;
        private int m_BallsMadeFrame = -1;
        private GameObject m_MovingBall;
        private GameObject m_DoomedBall;
        private GameObject m_OwnBall;
        private readonly Dictionary<string, KeyValuePair<int, GameObject>> m_Balls =
            new Dictionary<string, KeyValuePair<int, GameObject>>();
        private readonly HashSet<int> m_BallsSeen = new HashSet<int>();
        private readonly HashSet<int> m_BallsGone = new HashSet<int>();

        static GameObject BallPrefab()
        {
            foreach (KorvuEngine.Object found in Resources.FindObjectsOfTypeAll(typeof(GameObject)))
            {
                if (found.name == "Ball")
                    return (GameObject)found;
            }
            return null;
        }

        static GameObject MakeBall(int y, int group)
        {
            return (GameObject)Network.Instantiate(BallPrefab(), new Vector3(10 * y, y, 0), Quaternion.identity, group);
        }

        void LoadNetworkLevel()
        {
            Network.SetLevelPrefix(7);
            Application.LoadLevelAdditive(1);
        }

        static void Say(string what) { Debug.Log("[net] " + what); }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_ROLE") == "server";
            int port = int.Parse(Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_PORT"));
            NetworkView view = NetworkTestViews.AddSceneView(gameObject, NetworkStateSynchronization.ReliableDeltaCompressed);
            view.observed = transform;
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
            LoadNetworkLevel();
            networkView.RPC("Buffered", RPCMode.AllBuffered, 7);
            networkView.RPC("Removed", RPCMode.OthersBuffered, 8);
            Network.RemoveRPCs(Network.player, 0);
            networkView.RPC("Buffered", RPCMode.OthersBuffered, 9);
        }

        void OnPlayerConnected(NetworkPlayer player)
        {
            Say("OnPlayerConnected " + player);
            networkView.RPC("Welcome", player, player.index);
            if (player.index == 1)
                Network.SetReceivingEnabled(player, 4, false);
            if (player.index != 2)
                return;
            Network.SetSendingEnabled(player, 1, false);
            m_MovingBall = MakeBall(1, 0);
            m_MovingBall.networkView.SetScope(player, false);
            m_DoomedBall = MakeBall(2, 1);
            m_BallsMadeFrame = m_Frames;
        }

        void OnConnectedToServer()
        {
            Say("OnConnectedToServer " + Network.player);
            networkView.RPC("Hello", RPCMode.Server, Network.player.index);
            networkView.RPC("ToAll", RPCMode.Others, Network.player.index);
            // The server's first state of the level's view must wait until the level is here.
            Network.isMessageQueueRunning = false;
            LoadNetworkLevel();
            if (Network.player.index != 1)
                return;
            m_OwnBall = MakeBall(3, 0);
            MakeBall(4, 4);
        }

        // Logs balls that appear, move and go.
        void WatchBalls()
        {
            foreach (KorvuEngine.Object found in FindObjectsOfType(typeof(NetworkView)))
            {
                NetworkView view = (NetworkView)found;
                string key = view.viewID.ToString();
                if (!view.gameObject.name.StartsWith("Ball") || m_Balls.ContainsKey(key))
                    continue;
                int y = Mathf.RoundToInt(view.transform.position.y);
                m_Balls[key] = new KeyValuePair<int, GameObject>(y, view.gameObject);
                m_BallsSeen.Add(y);
                Say("Ball " + y);
            }
            List<string> gone = new List<string>();
            foreach (KeyValuePair<string, KeyValuePair<int, GameObject>> ball in m_Balls)
            {
                GameObject ballObject = ball.Value.Value;
                if (ballObject == null)
                {
                    Say("Ball gone " + ball.Value.Key);
                    m_BallsGone.Add(ball.Value.Key);
                    gone.Add(ball.Key);
                }
                else if (ball.Value.Key == 1 && !m_BallMovedLogged && ballObject.transform.position.x >= 40)
                {
                    m_BallMovedLogged = true;
                    Say("Ball moved 1");
                }
            }
            foreach (string key in gone)
                m_Balls.Remove(key);
        }

        void MoveNetworkObjects()
        {
            GameObject levelBall = GameObject.Find("Level Ball");
            if (levelBall != null && !Network.isMessageQueueRunning)
                Network.isMessageQueueRunning = true;
            if (m_Server)
            {
                if (levelBall != null)
                    levelBall.transform.position = new Vector3(Mathf.Min(m_Frames, 500), 5, 5);
                if (m_BallsMadeFrame >= 0 && m_MovingBall != null)
                    m_MovingBall.transform.position = new Vector3(10 + Mathf.Min(m_Frames - m_BallsMadeFrame, 300), 1, 0);
                if (m_BallsMadeFrame >= 0 && m_Frames - m_BallsMadeFrame == 240 && m_DoomedBall != null)
                {
                    Network.Destroy(m_DoomedBall);
                    Say("Destroyed 2");
                }
                return;
            }
            if (levelBall != null && !m_LevelBallLogged && levelBall.transform.position.x >= 100)
            {
                m_LevelBallLogged = true;
                Say("Level ball " + levelBall.networkView.viewID + " moved");
            }
            if (m_OwnBall != null && m_BallsGone.Contains(2))
            {
                Network.Destroy(m_OwnBall);
                m_OwnBall = null;
                Say("Destroyed 3");
            }
        }

        void Update()
        {
            m_Frames++;
            WatchBalls();
            MoveNetworkObjects();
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
