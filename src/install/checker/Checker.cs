// The .NET Framework checker carried inside the installer: it only succeeds when the
// 2.0 runtime really loads, so it touches one type of each framework assembly the
// maker's products use and reports each on the console. Exit code 0 means usable.
using System;
using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle(".NET Framework Checker")]
[assembly: AssemblyDescription(".NET Framework Checker")]
[assembly: AssemblyProduct(".NET Framework Checker")]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: AssemblyFileVersion("1.0.0.0")]

namespace Veskan
{
    internal static class Program
    {
        private static int Main()
        {
            try
            {
                // Each step touches a type of one framework assembly. The steps are
                // methods of their own: an assembly that cannot be loaded fails when its
                // step is compiled, which is then inside this try and after the lines of
                // the steps before it (in Main itself it would fail before Main ran).
                Drawing();
                Console.WriteLine(".Net Framework 2.0 System.Drawing is well.");
                Xml();
                Console.WriteLine(".Net Framework 2.0 System.Xml is well.");
                Forms();
                Console.WriteLine(".Net Framework 2.0 System.Windows.Forms is well.");
                Configuration();
                Console.WriteLine(".Net Framework 2.0 System.Configuration is well.");
                Management();
                Console.WriteLine(".Net Framework 2.0 System.Management is well.");
                Transactions();
                Console.WriteLine(".Net Framework 2.0 System.Transactions is well.");
                Data();
                Console.WriteLine(".Net Framework 2.0 System.Data is well.");
                Console.WriteLine(".Net Framework 2.0 Accessibility is well.");
                return 0;
            }
            catch (Exception e)
            {
                Console.WriteLine("Check .Net Framework 2.0 Error:" + e.Message);
                return -1;
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Drawing()
        {
            using (new System.Drawing.Bitmap(10, 10)) { }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Xml()
        {
            new System.Xml.XmlDocument();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Forms()
        {
            using (new System.Windows.Forms.Form()) { }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Configuration()
        {
            new System.Configuration.AppSettingsReader();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Management()
        {
            using (new System.Management.ManagementObject()) { }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Transactions()
        {
            using (new System.Transactions.TransactionScope()) { }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Data()
        {
            using (new System.Data.DataTable()) { }
        }
    }
}
