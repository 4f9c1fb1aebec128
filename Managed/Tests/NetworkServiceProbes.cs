using KorvuEngine;

namespace KorvuTests
{
    // Writes the master server's messages of its peer into the Journal.
    public class MasterServerEvents : MonoBehaviour
    {
        void OnMasterServerEvent(MasterServerEvent e) { Journal.Add(this, "OnMasterServerEvent " + (int)e); }
        void OnFailedToConnectToMasterServer(NetworkConnectionError error)
        {
            Journal.Add(this, "OnFailedToConnectToMasterServer " + (int)error);
        }
        void OnDisconnectedFromMasterServer(NetworkDisconnection mode)
        {
            Journal.Add(this, "OnDisconnectedFromMasterServer " + (int)mode);
        }
    }

    // What scripts do with the master server, the facilitator, the proxy and the connection tester.
    public static class NetworkServiceProbes
    {
        public static string Host(string masterIP, int masterPort, int port, string type, string name, string comment)
        {
            MasterServer.ipAddress = masterIP;
            MasterServer.port = masterPort;
            NetworkConnectionError error = Network.InitializeServer(4, port, false);
            MasterServer.RegisterHost(type, name, comment);
            return error.ToString();
        }

        public static void Request(string masterIP, int masterPort, string type)
        {
            MasterServer.ipAddress = masterIP;
            MasterServer.port = masterPort;
            MasterServer.ClearHostList();
            MasterServer.RequestHostList(type);
        }

        public static string Poll()
        {
            string text = "";
            foreach (HostData host in MasterServer.PollHostList())
            {
                text += "[" + host.gameType + "|" + host.gameName + "|" + host.connectedPlayers + "/" + host.playerLimit +
                        "|" + host.port + "|" + host.passwordProtected + "|" + host.useNat + "|" + host.comment + "|" +
                        host.ip.Length + "|" + (host.guid.Length > 0) + "]";
            }
            return text;
        }

        public static void Unregister() { MasterServer.UnregisterHost(); }

        public static string ServeWithNat(string facilitatorIP, int facilitatorPort, int port)
        {
            Network.natFacilitatorIP = facilitatorIP;
            Network.natFacilitatorPort = facilitatorPort;
            return Network.InitializeServer(4, port, true) + " " + Network.natFacilitatorIP + ":" + Network.natFacilitatorPort;
        }

        public static string ConnectByGuid(string facilitatorIP, int facilitatorPort, string guid)
        {
            Network.natFacilitatorIP = facilitatorIP;
            Network.natFacilitatorPort = facilitatorPort;
            return Network.Connect(guid).ToString();
        }

        public static string Guid() { return Network.player.guid; }

        public static string UseProxy(string proxyIP, int proxyPort, string password)
        {
            Network.useProxy = true;
            Network.proxyIP = proxyIP;
            Network.proxyPort = proxyPort;
            Network.proxyPassword = password;
            return Network.useProxy + " " + Network.proxyIP + ":" + Network.proxyPort;
        }

        public static string Tester(string testerIP, int testerPort)
        {
            Network.connectionTesterIP = testerIP;
            Network.connectionTesterPort = testerPort;
            return Network.connectionTesterIP + ":" + Network.connectionTesterPort;
        }

        // A script starts a NAT test once and then polls the plain test, which gives the stored result.
        public static string Test(bool nat)
        {
            return (nat ? Network.TestConnectionNAT() : Network.TestConnection()).ToString();
        }
    }
}
