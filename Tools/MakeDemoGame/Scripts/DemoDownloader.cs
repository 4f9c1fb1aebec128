using System.Collections;
using KorvuEngine;

// The demo game's download: at the start it fetches a file of the game's own data folder through
// a file:// URL, waits for the download in a coroutine and reports its size (or its error).
public class DemoDownloader : MonoBehaviour
{
    private const string kFileName = "mainData";

    void Start()
    {
        StartCoroutine(Download());
    }

    IEnumerator Download()
    {
        WWW www = new WWW("file://" + Application.dataPath + "/" + kFileName);
        yield return www;
        if (www.error != null)
            Debug.Log("Demo script: downloading " + kFileName + " failed: " + www.error);
        else
            Debug.Log("Demo script: downloaded " + kFileName + " through a file:// URL: " + www.size + " bytes");
        www.Dispose();
    }
}
