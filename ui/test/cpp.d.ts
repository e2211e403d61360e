declare module "*.cpp" {
  const text: string;
  export default text;
}
