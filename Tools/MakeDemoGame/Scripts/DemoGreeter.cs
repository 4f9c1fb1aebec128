using KorvuEngine;

// The demo game's script, on the "Player" game object of its first level: it reports its start and
// the chime its audio source plays as the level starts, turns its game object about the vertical
// axis and lets it drift upwards, asks for a screenshot of an early frame when a graphics device
// draws (not in batch mode), and later reports how long it has been running and where its
// transform ended up.
public class DemoGreeter : MonoBehaviour
{
    private const int kReportFrame = 100;
    private const int kScreenshotFrame = 30;
    private const float kDegreesPerSecond = 45.0f;
    private const float kRisePerSecond = 0.5f;
    private int m_Frames;

    void Start()
    {
        Debug.Log("Demo script: " + name + " started at frame " + Time.frameCount + " at " + transform.position);
        AudioSource chime = (AudioSource)GetComponent(typeof(AudioSource));
        if (chime != null && chime.clip != null)
            Debug.Log("Demo script: " + (chime.isPlaying ? "playing" : "not playing") + " the start chime (" +
                      chime.clip.length.ToString("0.00") + " seconds at " + chime.clip.frequency + " Hz)");
    }

    void Update()
    {
        m_Frames++;
        transform.RotateAround(new Vector3(0, 1, 0), kDegreesPerSecond * Time.deltaTime);
        transform.Translate(new Vector3(0, kRisePerSecond * Time.deltaTime, 0));
        if (m_Frames == kScreenshotFrame && SystemInfo.graphicsDeviceName != "Null Device")
        {
            Application.CaptureScreenshot("demo-screenshot.png");
            Debug.Log("Demo script: screenshot of frame " + Time.frameCount + " requested");
        }
        if (m_Frames == kReportFrame)
        {
            Debug.Log("Demo script: " + name + " has run " + m_Frames + " frames (" + Time.time.ToString("0.00") +
                      " seconds of game time)");
            Debug.Log("Demo script: " + name + " is now at " + transform.position + ", turned by " +
                      transform.localEulerAngles.y.ToString("0.0") + " degrees");
        }
    }
}
