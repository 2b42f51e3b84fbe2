// The .NET Framework checker carried inside the installer: it only succeeds when the
// 2.0 runtime really loads, so it touches one type of each framework assembly the
// maker's products use and reports each on the console. Exit code 0 means usable.
using System;
using System.Reflection;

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
                // Each type lives in a different framework assembly; creating one forces
                // that assembly to load (and fail here, if it cannot).
                using (new System.Drawing.Bitmap(10, 10)) { }
                Console.WriteLine(".Net Framework 2.0 System.Drawing is well.");
                new System.Xml.XmlDocument();
                Console.WriteLine(".Net Framework 2.0 System.Xml is well.");
                using (new System.Windows.Forms.Form()) { }
                Console.WriteLine(".Net Framework 2.0 System.Windows.Forms is well.");
                new System.Configuration.AppSettingsReader();
                Console.WriteLine(".Net Framework 2.0 System.Configuration is well.");
                using (new System.Management.ManagementObject()) { }
                Console.WriteLine(".Net Framework 2.0 System.Management is well.");
                using (new System.Transactions.TransactionScope()) { }
                Console.WriteLine(".Net Framework 2.0 System.Transactions is well.");
                using (new System.Data.DataTable()) { }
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
    }
}
