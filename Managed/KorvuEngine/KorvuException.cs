using System;

namespace KorvuEngine
{
    // Raised by the engine for failures that no system exception describes.
    [Serializable]
    public class KorvuException : Exception
    {
        public KorvuException()
            : base("A Korvu Runtime error occurred!")
        {
        }

        public KorvuException(string message)
            : base(message)
        {
        }

        public KorvuException(string message, Exception innerException)
            : base(message, innerException)
        {
        }

        protected KorvuException(System.Runtime.Serialization.SerializationInfo info,
                                 System.Runtime.Serialization.StreamingContext context)
            : base(info, context)
        {
        }
    }
}
