using System;
using KorvuEngine;

namespace KorvuTests
{
    // Probes of the procedural material script API; each answers the checks that failed. The
    // material has the inputs "colour" (float4), "size" (integer, range 0 to 10, value 2), "flag"
    // (float) and "choice" (enumeration of the values 2 and 5, value 2).
    public static class ProceduralBindingProbes
    {
        public static string Inputs(ProceduralMaterial material)
        {
            Failures f = new Failures();
            f.Check(material.HasProceduralProperty("size"), "HasProceduralProperty");
            f.Check(!material.HasProceduralProperty("nothing"), "HasProceduralProperty of a missing input");

            material.SetProceduralFloat("size", 10.6f);
            f.Near(2, material.GetProceduralFloat("size"), 0, "the old value until generated");
            f.Check(material.isProcessing == false, "nothing queued before the rebuild");
            material.RebuildTexturesImmediately();
            f.Near(10, material.GetProceduralFloat("size"), 0, "rounded and clamped to the range");
            f.Check(!material.isProcessing, "idle after an immediate rebuild");

            material.SetProceduralBoolean("flag", true);
            material.SetProceduralColor("colour", new Color(0, 1, 0, 0.5f));
            material.SetProceduralEnum("choice", 2);
            material.RebuildTexturesImmediately();
            f.Near(1, material.GetProceduralFloat("flag"), 0, "a true boolean reads as 1");
            f.Check(material.GetProceduralBoolean("flag"), "GetProceduralBoolean");
            Color colour = material.GetProceduralColor("colour");
            f.Near(1, colour.g, 0, "colour green");
            f.Near(0.5f, colour.a, 0, "colour alpha");
            f.Equal(0, material.GetProceduralEnum("choice"), "an index equal to the item count changes nothing");
            material.SetProceduralEnum("choice", 1);
            material.SetProceduralVector("colour", new Vector4(0.25f, 0, 0, 1));
            material.RebuildTexturesImmediately();
            f.Equal(1, material.GetProceduralEnum("choice"), "SetProceduralEnum");
            f.Near(0.25f, material.GetProceduralVector("colour").x, 0, "SetProceduralVector");
            f.Equal(-1, material.GetProceduralEnum("missing"), "GetProceduralEnum of a missing input");
            f.Check(material.GetProceduralTexture("size") == null, "GetProceduralTexture of a float input");

            ProceduralPropertyDescription[] descriptions = material.GetProceduralPropertyDescriptions();
            f.Equal(4, descriptions.Length, "descriptions");
            if (descriptions.Length == 4)
            {
                f.Equal("size", descriptions[1].name, "description name");
                f.Check(descriptions[1].hasRange, "description range");
                f.Near(10, descriptions[1].maximum, 0, "description maximum");
                f.Equal(7, descriptions[3].type, "description type");
                f.Equal(2, descriptions[3].enumOptions.Length, "enumeration options");
                f.Equal("five", descriptions[3].enumOptions[1], "enumeration option text");
            }

            material.CacheProceduralProperty("size", true);
            f.Check(material.IsProceduralPropertyCached("size"), "CacheProceduralProperty");
            material.ClearCache();
            f.Check(!material.IsProceduralPropertyCached("size"), "ClearCache");
            material.cacheSize = ProceduralCacheSize.Heavy;
            f.Equal(ProceduralCacheSize.Heavy, material.cacheSize, "cacheSize");
            material.isLoadTimeGenerated = false;
            f.Check(!material.isLoadTimeGenerated, "isLoadTimeGenerated");
            material.isLoadTimeGenerated = true;
            f.Check(ProceduralMaterial.isSupported, "isSupported");
            ProceduralMaterial.substanceProcessorUsage = ProceduralProcessorUsage.Half;
            f.Equal(ProceduralProcessorUsage.Half, ProceduralMaterial.substanceProcessorUsage, "substanceProcessorUsage");
            ProceduralMaterial.substanceProcessorUsage = ProceduralProcessorUsage.All;
            material.RebuildTextures();
            ProceduralMaterial.StopRebuilds();
            return f.Text();
        }
    }
}
