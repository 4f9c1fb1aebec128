using System;
using KorvuEngine;

namespace KorvuTests
{
    // One peer of a test game that finds and reaches its server through the outside services. The
    // role comes from KORVU_TEST_NETWORK_ROLE ("server" or "client"), the services from
    // KORVU_TEST_SERVICES: "<address> <master server port> <facilitator port> <proxy port>
    // <relay port> <connection tester port>" (the relay port is the one the proxy gives the server).
    // Every step is logged into the player's log as "[svc] <what>".
    //
    // The server serves with NAT and through the proxy and registers on the master server. The
    // client tests its connection (NAT test), asks for the host list (again after a refusal),
    // connects to the listed host by its GUID through the facilitator, calls the server and hears
    // its answer, disconnects, connects again through the proxy and calls again; after that second
    // call the server unregisters, and the client asks for the list until it is empty.
    public class NetworkServicesPeer : MonoBehaviour
    {
        const string GameType = "korvu-services";

        private bool m_Server;
        private string m_Address;
        private int m_RelayPort;
        private float m_NextTry;
        private bool m_Registered;
        private bool m_Tested;
        private bool m_ListWanted;
        private bool m_ListArrived;
        private bool m_ReconnectThroughProxy;
        private bool m_EmptyListWanted;

        static void Say(string what) { Debug.Log("[svc] " + what); }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("KORVU_TEST_NETWORK_ROLE") == "server";
            string[] services = Environment.GetEnvironmentVariable("KORVU_TEST_SERVICES").Split(' ');
            m_Address = services[0];
            MasterServer.ipAddress = m_Address;
            MasterServer.port = int.Parse(services[1]);
            Network.natFacilitatorIP = m_Address;
            Network.natFacilitatorPort = int.Parse(services[2]);
            Network.proxyIP = m_Address;
            Network.proxyPort = int.Parse(services[3]);
            m_RelayPort = int.Parse(services[4]);
            Network.connectionTesterIP = m_Address;
            Network.connectionTesterPort = int.Parse(services[5]);

            NetworkTestViews.AddSceneView(gameObject, NetworkStateSynchronization.Off);
            if (m_Server)
            {
                Network.useProxy = true;
                Say("InitializeServer " + Network.InitializeServer(4, 0, true));
            }
            else
                Say("TestConnectionNAT " + Network.TestConnectionNAT());
        }

        void Update()
        {
            if (m_Server)
            {
                // A registration within two seconds of the interface's start is ignored: try each
                // second until the master server has given the row its identifier.
                if (Network.isServer && !m_Registered && Time.realtimeSinceStartup >= m_NextTry)
                {
                    m_NextTry = Time.realtimeSinceStartup + 1;
                    MasterServer.RegisterHost(GameType, "Arena", "friendly");
                }
                return;
            }
            if (!m_Tested)
            {
                ConnectionTesterStatus status = Network.TestConnection();
                if (status == ConnectionTesterStatus.Undetermined)
                    return;
                m_Tested = true;
                m_ListWanted = true;
                Say("TestConnection " + status);
            }
            if (m_ListWanted)
            {
                m_ListWanted = false;
                MasterServer.RequestHostList(GameType);
            }
            if (m_ListArrived)
            {
                m_ListArrived = false;
                HostData[] hosts = MasterServer.PollHostList();
                foreach (HostData host in hosts)
                {
                    Say("Host " + host.gameType + "|" + host.gameName + "|" + host.connectedPlayers + "/" +
                        host.playerLimit + "|" + host.port + "|" + host.passwordProtected + "|" + host.useNat + "|" +
                        host.comment + "|" + host.guid);
                }
                Say("Hosts " + hosts.Length);
                if (hosts.Length > 0)
                    Say("Connect " + Network.Connect(hosts[0]));
            }
            if (m_ReconnectThroughProxy)
            {
                m_ReconnectThroughProxy = false;
                Network.Disconnect();
                Network.useProxy = true;
                Say("Connect " + Network.Connect(m_Address, m_RelayPort));
            }
            // Only a reply without rows empties the list; until then the host stays in it.
            if (m_EmptyListWanted && Time.realtimeSinceStartup >= m_NextTry)
            {
                m_NextTry = Time.realtimeSinceStartup + 0.5f;
                if (MasterServer.PollHostList().Length == 0)
                {
                    m_EmptyListWanted = false;
                    Say("Hosts 0");
                }
                else
                    MasterServer.RequestHostList(GameType);
            }
        }

        void OnServerInitialized()
        {
            Say("OnServerInitialized");
            Say("Serving " + Network.player.port + " " + Network.player.guid);
        }

        void OnMasterServerEvent(MasterServerEvent e)
        {
            Say("OnMasterServerEvent " + e);
            if (e == MasterServerEvent.RegistrationSucceeded)
                m_Registered = true;
            else if (e == MasterServerEvent.HostListReceived)
                m_ListArrived = true;
        }

        void OnFailedToConnectToMasterServer(NetworkConnectionError error)
        {
            Say("OnFailedToConnectToMasterServer " + error);
            m_ListWanted = true;
        }

        void OnPlayerConnected(NetworkPlayer player) { Say("OnPlayerConnected " + player); }

        void OnPlayerDisconnected(NetworkPlayer player) { Say("OnPlayerDisconnected " + player); }

        void OnConnectedToServer()
        {
            Say("OnConnectedToServer " + Network.player + " port " + Network.player.port);
            networkView.RPC("Hello", RPCMode.Server, Network.player.index);
        }

        void OnFailedToConnect(NetworkConnectionError error) { Say("OnFailedToConnect " + error); }

        void OnDisconnectedFromServer(NetworkDisconnection mode) { Say("OnDisconnectedFromServer " + mode); }

        [RPC]
        void Hello(int index, NetworkMessageInfo info)
        {
            Say("Hello " + index + " from " + info.sender + " port " + info.sender.port);
            if (index == 2)
            {
                MasterServer.UnregisterHost();
                Say("UnregisterHost");
            }
            networkView.RPC("Answer", info.sender, index);
        }

        [RPC]
        void Answer(int index, NetworkMessageInfo info)
        {
            Say("Answer " + index + " from " + info.sender);
            if (index == 1)
                m_ReconnectThroughProxy = true;
            else
                m_EmptyListWanted = true;
        }
    }
}
